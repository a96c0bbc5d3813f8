#pragma once
// What a command row sees: the call, its argument decoding, the shared services, and how it
// replies. A command group file (commands_<feature>.cpp) includes only this header; see
// README.md beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "enhance/enhancer.h"
#include "export/exports.h"
#include "host/access.h"
#include "records/records.h"

namespace lirvane::app {

// Everything the dispatcher hands to commands besides the call itself: the application
// handle ("app"), the two shared maps ("exports", "enhancer") and the paths the user picked
// ("picked", shared with the desktop layer's commands; the export writes only there). One per
// process; tests make their own over a temporary folder.
struct Services {
  AppHandle app;
  Exports exports;
  Enhancer enhancer;
  host::PickedPaths picked;
};

using Header = std::pair<std::string, std::string>;  // name in lower case, value

// One call as the channel delivers it.
struct Call {
  std::string name;
  json args = json::object();  // the argument object (when the body is JSON)
  bool raw = false;            // the body is raw bytes rather than JSON arguments
  std::string body;            // the raw bytes, when `raw`
  std::vector<Header> headers;
};

// The outcome of a call: a JSON value to resolve with, or the error text to reject with.
// Anything a JSON value is made from converts: return nullptr, a string, a record's to_json.
class Reply : public Result<ordered_json> {
 public:
  using Result<ordered_json>::Result;
  Reply(Result<ordered_json> r) : Result<ordered_json>(std::move(r)) {}
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, Error> && !std::is_same_v<std::decay_t<T>, Reply> &&
             std::is_constructible_v<ordered_json, T &&>)
  Reply(T&& value) : Result<ordered_json>(ordered_json(std::forward<T>(value))) {}
};
// Receives the reply of one call, exactly once, possibly on a worker thread.
using Responder = std::function<void(Reply)>;

using TimeRange = std::pair<double, double>;  // [start, end] in seconds

// Decodes a call's arguments by key. Each reader gives the value or the full argument error
// text "invalid args `key` for command `name`: cause"; decode in the order of the command's
// arguments and return the first error, so the first failing key in that order wins.
class Invocation {
 public:
  Invocation(std::string_view command, Call& call, Services& services)
      : command_(command), call_(call), services_(services) {}

  std::string_view command() const { return command_; }
  Services& services() { return services_; }
  AppHandle& app() { return services_.app; }
  Exports& exports() { return services_.exports; }
  Enhancer& enhancer() { return services_.enhancer; }
  const host::PickedPaths& picked() const { return services_.picked; }

  Result<std::string> text(std::string_view key) const;
  // A file path: a string without NUL characters (the system would see only the part
  // before the first one, so the checks and the file used could differ).
  Result<std::string> path(std::string_view key) const;
  // A path as above, of a media file the command hands to FFmpeg: when it names something
  // other than a regular file (after links: a folder, a named pipe, a device), the answer is
  // media::check_media_file's own text, so the command refuses it before any work starts.
  Result<std::string> media_path(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::uint32_t> count(std::string_view key) const;
  Result<json> value(std::string_view key) const;  // any JSON, null included

  // Absent or null is "not given".
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::string>> optional_path(std::string_view key) const;
  Result<std::optional<bool>> optional_flag(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_count(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optional_text_list(std::string_view key) const;
  Result<std::optional<std::vector<TimeRange>>> optional_range_list(std::string_view key) const;

  // A record of records.h: required (Cleanup, LlmConfig, a Word list) or optional (Band,
  // Crop, Glass, OutputFormat: absent or null is not given).
  template <typename T>
  Result<T> record(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return std::move(v).take_error();
    return wrap(key, records::read_record<T>(**v));
  }
  template <typename T>
  Result<std::optional<T>> optional_record(std::string_view key) const {
    auto v = lookup(key, true);
    if (!v) return std::move(v).take_error();
    if (!*v) return std::optional<T>{};
    auto r = wrap(key, records::read_record<T>(**v));
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(*r));
  }

  // The raw body and its headers (export_stream_frames).
  bool has_raw_body() const { return call_.raw; }
  const std::string& body() const { return call_.body; }
  std::string take_body() { return std::move(call_.body); }
  // The value of a request header, by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;

  // The argument error text for `key` with the given cause.
  std::string argument_error(std::string_view key, std::string_view cause) const;

 private:
  // The value under `key`; null pointer when optional and absent or null.
  Result<const json*> lookup(std::string_view key, bool optional) const;
  template <typename T>
  Result<T> wrap(std::string_view key, Result<T> r) const {
    if (!r) return fail(argument_error(key, r.error()));
    return r;
  }

  std::string_view command_;
  Call& call_;
  Services& services_;
};

enum class Kind {
  quick,  // runs on the thread that delivered the call (the main thread), before dispatch returns
  task,   // runs on a worker thread of its own; dispatch returns at once
};

using Handler = std::function<Reply(Invocation&)>;

struct CommandRow {
  std::string_view name;  // exact, case-sensitive; 9 to 25 bytes
  Kind kind;
  Handler run;
};

// Run when the window closes, before the process ends (for example to cancel running exports).
using ShutdownHook = std::function<void(Services&)>;

// Started once when the window is up, each on a detached thread of its own with a copy of
// the application handle; nobody waits for it (for example sending the queued usage report).
using StartupTask = std::function<void(AppHandle app)>;

// Collects the rows, start-up tasks and shutdown hooks of every command group once.
class CommandRegistry {
 public:
  void add(CommandRow row) { rows_.push_back(std::move(row)); }
  void on_startup(StartupTask task) { startup_.push_back(std::move(task)); }
  void on_shutdown(ShutdownHook hook) { hooks_.push_back(std::move(hook)); }

  std::vector<CommandRow>& rows() { return rows_; }
  std::vector<StartupTask>& startup_tasks() { return startup_; }
  std::vector<ShutdownHook>& hooks() { return hooks_; }

 private:
  std::vector<CommandRow> rows_;
  std::vector<StartupTask> startup_;
  std::vector<ShutdownHook> hooks_;
};

// Handy for rows: a Result<T> argument to its value, or return its error from the handler.
#define LIRVANE_ARG(var, expr)                                    \
  auto var##_result = (expr);                                     \
  if (!var##_result) return std::move(var##_result).take_error(); \
  auto var = std::move(*var##_result)

}  // namespace lirvane::app
