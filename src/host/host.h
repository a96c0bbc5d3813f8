#pragma once
// The desktop layer: one GTK window with one WebKitGTK view on the lirvane://localhost
// origin, the command channel, events, and the loopback local-file server. It knows nothing
// of the commands: calls go to the handler it is given.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "config/app_config.h"
#include "host/framework.h"

namespace lirvane::host {

// One call from the page: POST /__ipc/<percent-encoded name>.
struct IpcRequest {
  std::string command;
  bool raw = false;   // the body is raw bytes (not application/json)
  std::string body;   // the JSON argument text, or the raw bytes
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};

// Answers one call exactly once, from any thread: resolve (ok) or reject, with JSON text.
using IpcReply = std::function<void(bool ok, std::string json_text)>;
using IpcHandler = std::function<void(IpcRequest request, IpcReply reply)>;

struct DesktopOptions {
  const config::AppContext* context = nullptr;
  std::filesystem::path data_dir;   // website data goes to <data_dir>/webview (mode 0700)
  std::filesystem::path cache_dir;  // and <cache_dir>/webview
  bool automation = false;          // allow WebDriver to drive the view
  IpcHandler on_call;
  // Called on the main thread when the page starts loading again after its first load
  // (a reload): work the old page started should stop. Must not block.
  std::function<void()> on_page_reload;
  // Called on the main thread with the paths of files dropped on the view, before the page
  // hears of them: a drop is the user's choice, like a pick in a dialog.
  std::function<void(const std::vector<std::string>& paths)> on_drop;
  // Opens an address the user clicked in the page with the system's handler (web, mail and
  // phone links only reach it). Unset: such clicks open nothing.
  std::function<Result<void>(const std::string& url)> open_link;
  // How long a close waits for the page to finish its work (saving) before the window goes.
  unsigned close_wait_ms = 3000;
};

// Opens the toolkit; fails when there is no display.
Result<void> init_toolkit(int* argc, char*** argv);

class Desktop {
 public:
  // Creates the window "main" with its view on the start document.
  static Result<std::unique_ptr<Desktop>> open(DesktopOptions options);
  ~Desktop();

  // Queues an event for the page; callable from any thread. Queued events are delivered in
  // order, once per main-loop turn.
  void emit(const std::string& name, const ordered_json& payload);
  // Runs the main loop until the window closes.
  void run();
  // Closes the window as its close button does: the page is asked to finish first (its
  // window.__lirvane_before_close, awaited) and the window goes when it answers or after
  // `close_wait_ms`, whichever comes first.
  void request_close();
  // The window has not been destroyed yet.
  bool is_open() const;
  // Evaluates a script in the page; `done` gets its result as JSON text (or "error: ..."),
  // on the main loop. For tests and diagnostics.
  void evaluate(const std::string& script, std::function<void(std::string result)> done);
  // "http://127.0.0.1:<port>/<secret>": the local-file server's base address.
  const std::string& file_server_base() const;
  // Hands a text/uri-list to the window's drop handler as if files had been dropped on the
  // view (main thread). Only for automation: the window tests have no drag source.
  void drop_uri_list(std::string_view uri_list);

  // Native file dialogs over the window (main thread). The callback gets the chosen paths,
  // or none when the dialog was closed. The save dialog confirms overwriting a file.
  void open_dialog(const DialogOptions& options, std::function<void(std::optional<std::vector<std::string>>)> done);
  void save_dialog(const DialogOptions& options, std::function<void(std::optional<std::string>)> done);

  struct Impl;

 private:
  explicit Desktop(std::shared_ptr<Impl> impl);
  // Shared so that what may outlive the desktop (a call whose body is still being read, an
  // event flush, the web context's scheme handler) holds a weak reference instead of a
  // pointer into freed memory.
  std::shared_ptr<Impl> impl_;
};

}  // namespace lirvane::host
