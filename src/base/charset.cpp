#include "base/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>

#include "base/utf8.h"

namespace lirvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Labels that name UTF-8, and those the web reads as windows-1252 (servers that announce
// ISO-8859-1 or ASCII mostly send windows-1252's quotes and dashes in 0x80 to 0x9F).
constexpr std::array<std::string_view, 3> kUtf8Labels{"utf-8", "utf8", "unicode-1-1-utf-8"};
constexpr std::array<std::string_view, 17> kWindows1252Labels{
    "ansi_x3.4-1968", "ascii",      "cp1252",    "cp819",    "csisolatin1",     "ibm819",
    "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1",      "iso_8859-1:1987",
    "l1",             "latin1",     "us-ascii",  "windows-1252", "x-cp1252"};

bool is_one_of(std::string_view label, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), label) != set.end();
}

// The converter name for a charset label; empty for UTF-8 and for a label that is no name.
std::string converter_name(const std::string& label) {
  if (label.empty() || label.size() > 40 || is_one_of(label, kUtf8Labels)) return {};
  for (char c : label)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '+'))
      return {};
  if (is_one_of(label, kWindows1252Labels)) return "WINDOWS-1252";
  if (label == "utf-16") return "UTF-16LE";
  return label;
}

struct Converter {
  iconv_t cd;
  explicit Converter(const std::string& from) : cd(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// `bytes` converted from `from` to UTF-8, each undecodable unit (and a cut one at the end)
// giving U+FFFD; none when no converter knows `from`.
std::optional<std::string> convert(std::string_view bytes, const std::string& from) {
  Converter conv(from);
  if (!conv.ok()) return std::nullopt;
  const size_t unit = from.starts_with("UTF-16") || from.starts_with("utf-16") ? 2
                      : from.starts_with("UTF-32") || from.starts_with("utf-32") ? 4
                                                                                  : 1;
  std::string out;
  std::array<char, 4096> buffer;
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    char* o = buffer.data();
    size_t room = buffer.size();
    const size_t r = iconv(conv.cd, &in, &left, &o, &room);
    out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    out += kReplacement;
    if (errno != EILSEQ) break;  // a sequence cut off by the end of the body
    const size_t skip = std::min(unit, left);
    in += skip;
    left -= skip;
  }
  char* o = buffer.data();
  size_t room = buffer.size();
  iconv(conv.cd, nullptr, nullptr, &o, &room);  // the closing bytes of a stateful encoding
  out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
  return utf8_repair(out);
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    std::string_view param = trim(content_type.substr(0, semicolon));
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos || lower(trim(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return lower(trim(value));
  }
  return {};
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_repair(bytes.substr(3));
  std::string from;
  if (bytes.starts_with("\xFF\xFE")) {
    from = "UTF-16LE";
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    from = "UTF-16BE";
    bytes.remove_prefix(2);
  } else {
    from = converter_name(content_type_charset(content_type));
  }
  if (from.empty()) return utf8_repair(bytes);
  if (auto text = convert(bytes, from)) return std::move(*text);
  return utf8_repair(bytes);
}

}  // namespace lirvane
