#pragma once
// The loopback local-file server: http://127.0.0.1:<port>/<secret>/<percent-encoded path>.
// GET and HEAD, byte ranges answered with 206, the query ignored, files streamed in chunks.
// The secret is random per start and known only to our page; without it nothing is served.
// Only regular files are served (after links): anything else, a named pipe, a device or a
// folder, is answered 404 with a text saying what it is. Files are opened and read on GLib's
// worker threads, so a request that cannot go on (a stalled open or disk, a client that reads
// nothing) holds up no other.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lirvane::host {

struct ByteRange {
  std::uint64_t start;
  std::uint64_t end;  // inclusive
};

enum class RangeKind { whole, partial, unsatisfiable };
struct RangeRequest {
  RangeKind kind;
  ByteRange range;  // when partial
};

// Reads a Range header against a file of `size` bytes: "bytes=a-b", "bytes=a-" and
// "bytes=-n". An absent, malformed or multi-range header asks for the whole file.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// The file path of a request path "/<secret>/<percent-encoded absolute path>"; nothing when
// the secret does not match or the path is not absolute.
std::optional<std::string> file_path_for_request(std::string_view request_path, std::string_view secret);

// The Content-Type for a local file, by extension.
std::string_view media_type_for(std::string_view path);

class FileServer {
 public:
  // Listens on 127.0.0.1 at a random port, on a thread of its own.
  static Result<std::unique_ptr<FileServer>> start(std::string allowed_origin);
  ~FileServer();

  std::uint16_t port() const;
  const std::string& secret() const;
  std::string base_address() const;  // "http://127.0.0.1:<port>/<secret>"
  std::string origin() const;        // "http://127.0.0.1:<port>"

  struct Impl;

 private:
  explicit FileServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lirvane::host
