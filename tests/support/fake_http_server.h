#pragma once
// A small HTTP/1.1 server for tests: listens on 127.0.0.1 at a free port, records every
// request (method, path, query, headers, body) and answers with scripted replies: a fixed
// reply per path or a handler, with Content-Length, chunked or close-delimited framing,
// redirects, a connection cut in the middle of the body, or a body that stalls.
// One connection per request ("Connection: close").
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lirvane::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;   // without the "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // de-chunked when the client sent it chunked

  // First value of a header, names compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct Reply {
  enum class Framing { ContentLength, Chunked, CloseDelimited };

  int status = 200;
  std::string reason;  // empty: a standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  std::size_t chunk_size = 0;                   // chunked framing: bytes per chunk (0: one chunk)
  std::optional<std::uint64_t> announced_length;  // Content-Length to announce instead of the body's size
  std::optional<std::size_t> close_after;       // close the connection after this many body bytes
  std::optional<std::size_t> stall_after;       // after this many body bytes send nothing more until the
                                                // client leaves or the server stops

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply json(int status, std::string body) { return text(status, std::move(body), "application/json"); }
  static Reply redirect(int status, std::string location);
};

class FakeHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Paths without a route get the handler's reply; without a handler a 404.
  explicit FakeHttpServer(Handler fallback = nullptr);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // A fixed reply for one path (query ignored), replacing an earlier one.
  void route(const std::string& path, Reply reply);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

  // Stops listening and ends every open connection (also stalled ones). Called by the destructor.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  Reply reply_for(const RecordedRequest& request);

  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd, readable once stop() was called
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  Handler fallback_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// An address on 127.0.0.1 where nothing listens (connections are refused); its port stays
// reserved for the whole test process.
std::string unreachable_url(std::string_view path = "");

}  // namespace lirvane::test
