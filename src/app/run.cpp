/*
 * Starts the process and carries each page call to its handler. run removes "--automation" from
 * the arguments and sets up the toolkit, the application folders and the window. It fills the
 * static Services shared with all commands and the desktop-layer services, then starts start-up
 * tasks and blocks in the window loop. When the window closes it runs the shutdown hooks and ends
 * through _Exit. handle_page_call sends framework commands to the desktop services and all others,
 * after parsing their body, through dispatch. Both answer as JSON text through reply_with.
 * Start-up failures go through fail_start.
 */
#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "base/app_dirs.h"
#include "base/guard.h"
#include "base/log.h"
#include "config/app_config.h"
#include "desktop/open.h"
#include "export/export.h"
#include "host/framework.h"
#include "host/host.h"

namespace lirvane::app {

namespace {

[[noreturn]] void fail_start(const std::string& line) {
  // stderr is flushed by hand because _Exit need not flush streams; it also skips static
  // destructors and atexit handlers.
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The context is built on a thread with an 8 MiB stack, joined at once.
config::AppContext make_context_on_large_stack() {
  // Job lives on the caller's stack; the thread writes it through the pointer, and pthread_join
  // below orders those writes before the reads.
  struct Job {
    std::optional<config::AppContext> context;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        // Exceptions are caught inside the thread because one leaving a pthread start routine is
        // not carried back to the creator.
        try {
          j->context = config::app_context();
        } catch (const std::exception& e) {
          j->failure = e.what();
        } catch (...) {
          j->failure = "unknown failure";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) + " (os error " +
               std::to_string(rc) + ")");
  }
  pthread_join(thread, nullptr);
  // An empty context means app_context threw; failure holds its text or "unknown failure".
  if (!job.context) fail_start("The generated application context failed during creation: " + job.failure);
  return std::move(*job.context);
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  // On Linux /proc/self/exe links to the running executable; if it cannot be read, the current
  // working folder is used.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The desktop layer's own commands: dialogs, picked-path file access, links, the version.
host::DesktopServices& desktop_services() {
  // A function-local static, so the object filled in run is the same one handle_page_call passes
  // to framework calls.
  static host::DesktopServices services;
  return services;
}

void reply_with(const host::IpcReply& reply, const Result<ordered_json>& r) {
  // Success sends the serialised value with true. Failure sends the error text as a JSON string
  // with false, so an error bad becomes "bad".
  if (r) reply(true, write_json(*r));
  else reply(false, write_json(json(r.error())));
}

}  // namespace

void handle_page_call(Services& services, host::IpcRequest request, host::IpcReply reply) {
  if (host::is_framework_command(request.command)) {
    JsonFault fault;
    // Framework commands get an empty object for a raw or empty body; only too-deep nesting is
    // refused.
    json args = request.raw || request.body.empty() ? json::object() : parse_json(request.body, &fault);
    if (fault.too_deep) {
      reply(false, write_json(json("The arguments of command " + request.command + " are " + fault.message + ".")));
      return;
    }
    // An otherwise unparsable body is treated as no arguments rather than refused.
    if (args.is_discarded()) args = json::object();
    host::handle_framework_call(desktop_services(), request.command, args,
                                [reply](Result<ordered_json> r) { reply_with(reply, r); });
    return;
  }
  Call call;
  call.name = std::move(request.command);
  call.headers = std::move(request.headers);
  // Bytes are kept as they are; any typed argument lookup on such a call then fails.
  if (request.raw) {
    call.raw = true;
    call.body = std::move(request.body);
  } else if (!request.body.empty()) {
    // The parser's own message may quote the body (an API key), so it is not passed on.
    JsonFault fault;
    call.args = parse_json(request.body, &fault);
    // An empty body leaves args at its default, which lookup treats as having no keys unless it is
    // an object.
    if (call.args.is_discarded()) {
      const std::string why = fault.too_deep ? fault.message : "not valid JSON";
      reply(false, write_json(json("The arguments of command " + call.name + " are " + why + ".")));
      return;
    }
  }
  dispatch(command_table(), services, std::move(call), [reply = std::move(reply)](Reply r) { reply_with(reply, r); });
}


int run(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a closed pipe returns EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  bool automation = false;
  std::vector<char*> args;
  // argv[0] is always kept, and every later "--automation" is removed; the list ends with nullptr
  // as argv does, and count leaves that out.
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) automation = true;
    else args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  char** vector = args.data();

  // The two shared maps exist before any window or command.
  static Services services;
  // The table is built before any window, so a malformed table aborts before anything is shown.
  const CommandTable& table = command_table();
  const config::AppContext context = make_context_on_large_stack();

  if (auto ok = host::init_toolkit(&count, &vector); !ok) fail_start("Failed to setup app: " + ok.error());
  auto data_dir = app_data_dir(context.config.identifier);
  if (!data_dir) fail_start("Failed to setup app: " + data_dir.error());
  auto cache_dir = app_cache_dir(context.config.identifier);
  if (!cache_dir) fail_start("Failed to setup app: " + cache_dir.error());
  services.app.data_dir = *data_dir;
  services.app.cache_dir = *cache_dir;
  services.app.resource_dir = executable_dir();

  host::DesktopOptions options;
  options.context = &context;
  options.data_dir = *data_dir;
  options.cache_dir = *cache_dir;
  options.automation = automation;
  options.on_call = [](host::IpcRequest request, host::IpcReply reply) {
    handle_page_call(services, std::move(request), std::move(reply));
  };
  // A reloaded page no longer drives its exports: stop them (off the main loop, since
  // stopping waits for FFmpeg to end) and remove what they wrote.
  options.on_page_reload = [] {
    std::thread([] {
      if (catch_all([] { exporting::cancel_all_exports(services.exports); }))
        log::error("lirvane::app", "stopping the exports of a reloaded page failed");
    }).detach();
  };
  // Links clicked in the page go to the same opener as the page's own open-link calls.
  options.open_link = [](const std::string& url) { return desktop::open_uri(url); };
  services.picked.keep_folders_in(*data_dir / "picked_folders.json");
  options.on_drop = [](const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
      std::error_code ec;
      // A path whose check fails sets ec, reads as not a folder and is added as a source.
      std::filesystem::is_directory(p, ec) ? services.picked.add_folder(p) : services.picked.add_source(p);
    }
  };
  auto desktop = host::Desktop::open(std::move(options));
  if (!desktop) fail_start("Failed to setup app: " + desktop.error());
  host::Desktop* window = desktop->get();
  // The raw window pointer stays valid: desktop stays in scope until _Exit, which runs no
  // destructors.
  services.app.emit = [window](const std::string& name, const ordered_json& payload) { window->emit(name, payload); };

  host::DesktopServices& desk = desktop_services();
  desk.version = config::version_text(context.package.version);
  // An unset HOME leaves home as an empty path.
  desk.home = std::getenv("HOME") ? std::filesystem::path(std::getenv("HOME")) : std::filesystem::path();
  desk.picked = &services.picked;
  desk.open_dialog = [window](const host::DialogOptions& o, auto done) { window->open_dialog(o, std::move(done)); };
  desk.save_dialog = [window](const host::DialogOptions& o, auto done) { window->save_dialog(o, std::move(done)); };
  desk.open_url = [](const std::string& url) { return desktop::open_uri(url); };
  // The drop helper exists only under --automation.
  if (automation) desk.automation_drop = [window](const std::string& list) { window->drop_uri_list(list); };

  start_startup_tasks(table, services.app);
  // Blocks until the window closes.
  window->run();

  // The window is closed: stop what runs (exports, child processes), then end at once;
  // tasks still running are abandoned.
  run_shutdown_hooks(table, services);
  // Flushes every output stream, since _Exit will not; detached threads still running are cut off
  // by the exit.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lirvane::app
