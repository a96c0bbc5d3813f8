#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace lirvane::test {
namespace {

// Folds only ASCII letters, so names that differ outside A-Z must match byte for byte.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Also drops a trailing CR, for header lines whose CR was not removed with the line end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A 64-bit value needs at most 20 decimal or 16 hex digits, so 32 bytes always fit; base 16 gives
// lower-case digits, e.g. 255 becomes "ff".
std::string number(std::uint64_t v, int base = 10) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, end);
}

// Codes not listed get the generic phrase "Status".
const char* standard_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Reads from a connection with a buffer of what arrived beyond the last request part.
struct Reader {
  int fd;
  int wake_fd;
  // Bytes received but not yet consumed by line or exactly.
  std::string buffer;

  // Waits for more bytes; false when the peer closed, on error, or when the server stops.
  bool fill() {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      // A stop ends the wait even when data is also ready, and because the eventfd is never read,
      // every later fill fails too.
      if (r < 0 || (fds[1].revents & POLLIN)) return false;
      break;
    }
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  // Only CRLF ends a line; a bare LF stays part of it.
  bool line(std::string& out) {
    for (;;) {
      auto pos = buffer.find("\r\n");
      if (pos != std::string::npos) {
        out = buffer.substr(0, pos);
        buffer.erase(0, pos + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }
  // Appends to out, so successive chunks accumulate in one body.
  bool exactly(size_t n, std::string& out) {
    while (buffer.size() < n)
      if (!fill()) return false;
    out.append(buffer, 0, n);
    buffer.erase(0, n);
    return true;
  }
};

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE killing the test
    // process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Holds the connection open, sending nothing, until the client leaves or the server stops.
void hold(int fd, int wake_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    char sink[4096];
    // Whatever the client still sends is read and discarded.
    if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
  }
}

}  // namespace

// Returns the first match in the order sent; an absent header and an empty value both give "",
// which has_header tells apart.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return true;
  return false;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

FakeHttpServer::FakeHttpServer(Handler fallback) : fallback_(std::move(fallback)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake server: socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, read back by getsockname below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake server: bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The counter starts at 0, so it is not readable until stop writes to it.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, once the socket, port and eventfd are ready for the thread to use.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
  // exchange makes a second call, such as the destructor's after an explicit stop, a no-op.
  if (stopping_.exchange(true)) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
  // The acceptor is joined first so connections_ can no longer grow before it is taken.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Joining outside the lock matters: a connection thread still in reply_for needs the mutex,
    // and joining while holding it would deadlock.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void FakeHttpServer::route(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + number(port_) + std::string(path);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeHttpServer::accept_loop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop keeps listening.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

Reply FakeHttpServer::reply_for(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply is chosen, so requests answered by the fallback or the 404 are
    // counted as well.
    requests_.push_back(request);
    auto it = routes_.find(request.path);
    if (it != routes_.end()) return it->second;
  }
  // The handler runs outside the lock, so it may call route or requests itself.
  if (fallback_) return fallback_(request);
  return Reply::text(404, "not found");
}

void FakeHttpServer::serve(int fd) {
  Reader in{fd, wake_fd_, {}};
  RecordedRequest req;
  std::string line;
  // "GET /a?b=1 HTTP/1.1" splits at the first and last space into method "GET" and target
  // "/a?b=1", giving path "/a" and query "b=1"; a line with one space makes sp1 equal sp2 and is
  // dropped.
  if (!in.line(line)) return;
  {
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
  }
  for (;;) {
    if (!in.line(line)) return;
    if (line.empty()) break;
    auto colon = line.find(':');
    // Lines without a colon are ignored; repeated headers are all kept in order.
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(std::string(trim(std::string_view(line).substr(0, colon))),
                             std::string(trim(std::string_view(line).substr(colon + 1))));
  }
  // Sent before reading the body, so a client waiting for permission goes on to send it.
  if (iequals(req.header("expect"), "100-continue") && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
  if (iequals(req.header("transfer-encoding"), "chunked")) {
    for (;;) {
      if (!in.line(line)) return;
      std::uint64_t size = 0;
      // from_chars stops at the first non-hex character, so chunk extensions are ignored; an
      // unparsable size stays 0 and is taken as the last chunk.
      std::from_chars(line.data(), line.data() + line.size(), size, 16);
      if (size == 0) {
        // Skips trailer lines up to the empty line.
        while (in.line(line) && !line.empty()) {
        }
        break;
      }
      if (!in.exactly(size, req.body)) return;
      std::string crlf;
      // The CRLF after each chunk's data is consumed but not checked.
      if (!in.exactly(2, crlf)) return;
    }
  } else if (auto cl = req.header("content-length"); !cl.empty()) {
    std::uint64_t size = 0;
    // An unparsable length leaves size 0 and an empty body.
    std::from_chars(cl.data(), cl.data() + cl.size(), size);
    if (!in.exactly(size, req.body)) return;
  }

  Reply reply = reply_for(req);
  std::string head = "HTTP/1.1 " + number(static_cast<std::uint64_t>(reply.status)) + " " +
                     (reply.reason.empty() ? standard_reason(reply.status) : reply.reason) + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  switch (reply.framing) {
    case Reply::Framing::ContentLength:
      // announced_length lets a test promise a length that differs from the bytes actually sent.
      head += "Content-Length: " + number(reply.announced_length.value_or(reply.body.size())) + "\r\n";
      break;
    case Reply::Framing::Chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case Reply::Framing::CloseDelimited:
      break;
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return;

  std::string_view body = reply.body;
  const bool head_request = req.method == "HEAD";
  // A HEAD reply keeps the same head, Content-Length included, but sends no body.
  if (head_request) body = {};
  size_t limit = body.size();
  // E.g. a 10-byte body with close_after 4 gives limit 4.
  if (reply.close_after) limit = std::min(limit, *reply.close_after);
  if (reply.stall_after) limit = std::min(limit, *reply.stall_after);

  if (reply.framing == Reply::Framing::Chunked) {
    const size_t piece = reply.chunk_size ? reply.chunk_size : std::max<size_t>(body.size(), 1);
    size_t sent = 0;
    while (sent < limit) {
      // Body 10, chunk_size 4, close_after 6: first "4\r\n" plus 4 bytes and CRLF, sent 4; then n
      // 2, announced 4, so "4\r\n" and 2 bytes, and the loop breaks with the chunk cut short.
      size_t n = std::min(piece, limit - sent);
      // A cut inside a chunk sends its announced size and only part of its bytes.
      size_t announced = std::min(piece, body.size() - sent);
      if (!send_all(fd, number(announced, 16) + "\r\n")) return;
      if (!send_all(fd, body.substr(sent, n))) return;
      if (n < announced) break;
      if (!send_all(fd, "\r\n")) return;
      sent += n;
    }
    // The closing zero chunk goes out only when the whole body was sent and the request was not
    // HEAD.
    if (limit == body.size() && !head_request && !send_all(fd, "0\r\n\r\n")) return;
  } else if (!send_all(fd, body.substr(0, limit))) {
    return;
  }
  // A stall point at or beyond the body's end means nothing is held back, so the connection closes
  // normally.
  if (reply.stall_after && *reply.stall_after < body.size()) {
    hold(fd, wake_fd_);
    return;
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  char sink[4096];
  pollfd pfd{fd, POLLIN, 0};
  // Reads until the client closes or stays silent for 2 seconds.
  while (::poll(&pfd, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

std::string unreachable_url(std::string_view path) {
  // One socket per process, bound to a free port and never listening: connections to it are
  // refused, and since it stays bound (without SO_REUSEADDR) no other server, in this process
  // or in a test running beside it, can be given that port while the tests run.
  static const std::uint16_t port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // A throw here leaves the static uninitialised, so the next call tries again.
      throw std::runtime_error("unreachable address: bind failed");
    }
    return ntohs(addr.sin_port);
  }();
  return "http://127.0.0.1:" + number(port) + std::string(path);
}

}  // namespace lirvane::test
