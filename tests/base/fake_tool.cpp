// A stand-in for an external tool, driven by its first argument. Used by the process
// tests to produce exact output patterns, report what the child inherited, and more.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/process.h"

static void put(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) _exit(99);
    off += static_cast<size_t>(n);
  }
}

// The byte pattern the interleave mode writes: position-dependent, different per stream.
static char pattern(size_t i, int stream) { return static_cast<char>((i * 7 + static_cast<size_t>(stream) * 13) % 251); }

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "interleave") {
    // interleave BYTES CODE: BYTES to stdout and to stderr in alternating 4 KiB pieces.
    size_t total = std::strtoul(argv[2], nullptr, 10);
    int code = std::atoi(argv[3]);
    std::string out, err;
    for (size_t i = 0; i < total; ++i) out += pattern(i, 1), err += pattern(i, 2);
    for (size_t off = 0; off < total; off += 4096) {
      put(1, out.substr(off, 4096));
      put(2, err.substr(off, 4096));
    }
    return code;
  }
  if (mode == "stdin") {
    // Reads standard input to its end, then says how many bytes came.
    char buf[4096];
    size_t n = 0;
    ssize_t r;
    while ((r = read(0, buf, sizeof buf)) > 0) n += static_cast<size_t>(r);
    put(1, std::to_string(n));
    return 0;
  }
  if (mode == "fds") {
    // Lists the open descriptors (other than the one reading the listing).
    DIR* d = opendir("/proc/self/fd");
    std::string list;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      list += std::string(e->d_name) + " ";
    }
    closedir(d);
    put(1, list);
    return 0;
  }
  if (mode == "sigpipe") {
    struct sigaction sa {};
    sigaction(SIGPIPE, nullptr, &sa);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    put(1, std::string(sa.sa_handler == SIG_IGN ? "ignored" : "default") +
               (sigismember(&mask, SIGTERM) ? " blocked" : " unblocked"));
    return 0;
  }
  if (mode == "selfkill") {
    put(2, "going down\n");
    raise(SIGKILL);
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) put(1, std::string(argv[i]) + "\n");
    return 0;
  }
  if (mode == "orphan") {
    // orphan PROGRAM ARGS...: starts a child with the process layer, prints its pid and
    // ends at once without waiting: the child must follow it.
    std::vector<std::string> args(argv + 3, argv + argc);
    auto child = lirvane::Child::spawn(argv[2], args, {false, false, false});
    if (!child) return 2;
    put(1, std::to_string(child->pid()) + "\n");
    _exit(0);
  }
  std::fprintf(stderr, "unknown mode\n");
  return 64;
}
