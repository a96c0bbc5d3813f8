#pragma once
// Start-up: builds the application and hands the main thread to the window's event loop.
#include "app/command.h"
#include "host/host.h"

namespace lirvane::app {

// Hands one call from the page to the dispatcher and its reply back as JSON text.
void handle_page_call(Services& services, host::IpcRequest request, host::IpcReply reply);

// Exit codes: 0 when the window closes; 101 with one line on standard error when start-up
// fails (for example "Failed to setup app: cannot open display" without a display).
// "--automation" allows WebDriver to drive the view.
int run(int argc, char** argv);

}  // namespace lirvane::app
