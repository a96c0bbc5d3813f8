// Process entry: hands control to run, which never returns.
#include "app/run.h"

int main(int argc, char** argv) { return lirvane::app::run(argc, argv); }
