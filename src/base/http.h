#pragma once
// HTTP client over libcurl: whole-body requests (GET, POST of raw bytes, JSON or a
// multipart form) and a streamed GET for large downloads. Every call makes its own
// connection and keeps nothing afterwards. Only http and https addresses are followed.
//
// Failure texts are short kinds followed by the address, for example
// "error sending request for url (https://host/path)". Request headers and bodies are never
// logged; keys belong in headers, never in the address.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lirvane::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// Settings of one request. The defaults are the client's defaults: no time limit of any kind,
// redirects followed (at most 10), no extra headers.
struct Options {
  Headers headers;
  long timeout_ms = 0;          // whole exchange (connect, send, wait, read the body); 0 = none
  long connect_timeout_ms = 0;  // connection attempts only; 0 = the library's default
  // Abort when fewer than `low_speed_bytes` per second arrive for `low_speed_seconds`.
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  long max_redirects = 10;
  // Set from another thread to abandon the request; it then fails as cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  long status = 0;
  Headers headers;    // of the final response, names as the server sent them
  std::string body;   // raw bytes

  bool success() const { return status >= 200 && status <= 299; }
  // The value of a response header (names compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  // The Content-Type header's value; empty when the server sent none.
  std::string content_type() const;
  // The body as text, decoded by its Content-Type's charset or byte-order mark
  // (decode_body_text): valid UTF-8, malformed sequences as U+FFFD.
  std::string text() const;
  // The body parsed as one JSON value, or "error decoding response body".
  Result<nlohmann::json> json() const;
};

// The standard reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);
// Code, a blank and its reason phrase: "404 Not Found".
std::string status_text(long status);

// Failure kinds, used by callers that add their own prefix.
inline constexpr std::string_view kDecodeError = "error decoding response body";

Result<Response> get(const std::string& url, const Options& options = {});
Result<Response> post(const std::string& url, std::string body, std::string content_type,
                      const Options& options = {});
Result<Response> post_json(const std::string& url, const nlohmann::json& body, const Options& options = {});
// POST whose body is a file, streamed from disk while it is sent (never read whole).
// A file that cannot be opened gives "Read error: " + the system's error text.
Result<Response> post_file(const std::string& url, const std::filesystem::path& file, std::string content_type,
                           const Options& options = {});

// One part of a multipart/form-data body: either an in-memory value or a file streamed from
// disk while it is sent (never read whole).
struct FormPart {
  std::string name;
  std::string value;                 // used when `file` is empty
  std::filesystem::path file;        // streamed from disk when set
  std::string filename;              // file name announced for the part (default: the file's name)
  std::string content_type;          // empty: the library's choice
};
Result<Response> post_multipart(const std::string& url, const std::vector<FormPart>& parts,
                                const Options& options = {});

// Streamed GET. The head handler sees the final response (after redirects) before any body
// byte; the chunk handler sees each piece of the body as it arrives. Either may return false
// to stop the transfer.
struct StreamHead {
  long status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;  // none when the server announced no length
};
struct StreamHandlers {
  std::function<bool(const StreamHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};
struct StreamOutcome {
  std::optional<StreamHead> head;  // set once the response head arrived
  std::string error;               // client failure text; empty when the transfer ended normally
  bool stopped = false;            // a handler returned false (its own reason is the caller's)

  bool complete() const { return head && error.empty() && !stopped; }
};
StreamOutcome get_stream(const std::string& url, const StreamHandlers& handlers, const Options& options = {});

}  // namespace lirvane::http
