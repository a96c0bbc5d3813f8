/*
 * Reads typed command arguments by key from a call's JSON object and reports every failure as one
 * text: "invalid args `key` for command `name`: cause". lookup finds the value or reports a
 * missing or unusable one. required and optional pair a lookup with a reader function and wrap the
 * reader's error with the key. The public accessors only choose the reader. header reads the
 * call's headers by name, ignoring ASCII case.
 */
#include <algorithm>
#include <cctype>

#include "app/command.h"
#include "media/tools.h"

namespace lirvane::app {

// For key "days", command "get_usage_history" and cause "missing", the result is "invalid args
// `days` for command `get_usage_history`: missing".
std::string Invocation::argument_error(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += cause;
  return text;
}

Result<const json*> Invocation::lookup(std::string_view key, bool optional) const {
  // A bytes payload has no keys, so every lookup fails here, optional ones included.
  if (call_.raw) {
    return fail(argument_error(key, "command " + std::string(command_) + " expected a value for key " +
                                        std::string(key) + " but the IPC call used a bytes payload"));
  }
  const json* found = nullptr;
  // Arguments that are not an object, such as an array, are treated as having no keys.
  if (call_.args.is_object()) {
    auto it = call_.args.find(key);
    if (it != call_.args.end()) found = &*it;
  }
  if (!found) {
    if (optional) return static_cast<const json*>(nullptr);
    return fail(argument_error(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  // Only optional keys treat JSON null as absent; for a required key the null is returned, and the
  // reader reports it as a wrong type.
  if (optional && found->is_null()) return static_cast<const json*>(nullptr);
  return found;
}

namespace {

template <typename T, typename Read>
Result<T> required(const Invocation& in, Result<const json*> v, std::string_view key, Read read) {
  // Lookup errors already carry the argument_error wrapper and pass through unchanged; only reader
  // errors are wrapped below.
  if (!v) return std::move(v).take_error();
  auto r = read(**v);
  if (!r) return fail(in.argument_error(key, r.error()));
  return std::move(*r);
}

template <typename T, typename Read>
Result<std::optional<T>> optional(const Invocation& in, Result<const json*> v, std::string_view key, Read read) {
  if (!v) return std::move(v).take_error();
  // An absent or null optional value gives an empty optional without calling the reader.
  if (!*v) return std::optional<T>{};
  auto r = read(**v);
  if (!r) return fail(in.argument_error(key, r.error()));
  return std::optional<T>(std::move(*r));
}

Result<std::string> read_path(const json& v) {
  auto s = read_string(v);
  // Operating-system paths end at the first NUL, so "a\0b" would name "a"; such strings are
  // refused.
  if (s && s->find('\0') != std::string::npos) return fail(invalid_value(v, "a path without NUL characters"));
  return s;
}

Result<std::vector<std::string>> read_text_list(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first non-string item fails the whole list with that item's error; no partial list is
  // returned.
  for (const auto& item : v) {
    auto s = read_string(item);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<TimeRange>> read_range_list(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<TimeRange> out;
  out.reserve(v.size());
  // Entry types are checked before the length. So ["x", 1] reports the type of "x", [1, 2, 3]
  // reports length 3, and [] reports length 0. [[0.5, 2.0]] gives one TimeRange from 0.5 to 2.0.
  for (const auto& pair : v) {
    if (!pair.is_array()) return fail(invalid_type(pair, "a tuple of size 2"));
    if (!pair.empty()) {
      auto a = read_f64(pair[0]);
      if (!a) return std::move(a).take_error();
      if (pair.size() > 1) {
        auto b = read_f64(pair[1]);
        if (!b) return std::move(b).take_error();
      }
    }
    if (pair.size() != 2) return fail(invalid_length(pair.size(), "a tuple of size 2"));
    // Both entries have passed read_f64 above before get<double> converts them.
    out.emplace_back(pair[0].get<double>(), pair[1].get<double>());
  }
  return out;
}

}  // namespace

Result<std::string> Invocation::text(std::string_view key) const {
  return required<std::string>(*this, lookup(key, false), key, read_string);
}
Result<std::string> Invocation::path(std::string_view key) const {
  return required<std::string>(*this, lookup(key, false), key, read_path);
}
Result<std::string> Invocation::media_path(std::string_view key) const {
  auto p = path(key);
  if (!p) return p;
  // The media check's error is returned as it is, not wrapped by argument_error.
  if (auto usable = media::check_media_file(*p); !usable) return std::move(usable).take_error();
  return p;
}
Result<bool> Invocation::flag(std::string_view key) const {
  return required<bool>(*this, lookup(key, false), key, read_bool);
}
Result<double> Invocation::number(std::string_view key) const {
  return required<double>(*this, lookup(key, false), key, read_f64);
}
Result<std::uint32_t> Invocation::count(std::string_view key) const {
  return required<std::uint32_t>(*this, lookup(key, false), key, read_u32);
}
// No reader runs, so any JSON value is accepted as is, null included.
Result<json> Invocation::value(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return std::move(v).take_error();
  return **v;
}

Result<std::optional<std::string>> Invocation::optional_text(std::string_view key) const {
  return optional<std::string>(*this, lookup(key, true), key, read_string);
}
Result<std::optional<std::string>> Invocation::optional_path(std::string_view key) const {
  return optional<std::string>(*this, lookup(key, true), key, read_path);
}
Result<std::optional<bool>> Invocation::optional_flag(std::string_view key) const {
  return optional<bool>(*this, lookup(key, true), key, read_bool);
}
Result<std::optional<std::uint32_t>> Invocation::optional_count(std::string_view key) const {
  return optional<std::uint32_t>(*this, lookup(key, true), key, read_u32);
}
Result<std::optional<std::vector<std::string>>> Invocation::optional_text_list(std::string_view key) const {
  return optional<std::vector<std::string>>(*this, lookup(key, true), key, read_text_list);
}
Result<std::optional<std::vector<TimeRange>>> Invocation::optional_range_list(std::string_view key) const {
  return optional<std::vector<TimeRange>>(*this, lookup(key, true), key, read_range_list);
}

std::optional<std::string> Invocation::header(std::string_view name) const {
  // Both the wanted name and each header name are lowered byte by byte, so "Content-Type" matches
  // "content-type". The first match in header order wins.
  auto lower = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  const std::string wanted = lower(name);
  for (const auto& [n, v] : call_.headers)
    if (lower(n) == wanted) return v;
  return std::nullopt;
}

}  // namespace lirvane::app
