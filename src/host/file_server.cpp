#include "host/file_server.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <future>
#include <thread>

#include <libsoup/soup.h>

#include "base/guard.h"
#include "base/number.h"
#include "config/asset_table.h"
#include "host/channel.h"

namespace lirvane::host {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  const RangeRequest whole{RangeKind::whole, {0, 0}};
  header = trim(header);
  if (!header.starts_with("bytes=")) return whole;
  auto spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  auto first = trim(spec.substr(0, dash));
  auto last = trim(spec.substr(dash + 1));
  if (first.empty()) {  // the last n bytes
    auto n = parse_u64(last);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeKind::unsatisfiable, {0, 0}};
    return {RangeKind::partial, {size - std::min(*n, size), size - 1}};
  }
  auto a = parse_u64(first);
  if (!a) return whole;
  std::uint64_t b = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    auto parsed = parse_u64(last);
    if (!parsed || *parsed < *a) return whole;
    b = std::min(*parsed, b);
  }
  if (*a >= size) return {RangeKind::unsatisfiable, {0, 0}};
  return {RangeKind::partial, {*a, b}};
}

std::optional<std::string> file_path_for_request(std::string_view request_path, std::string_view secret) {
  if (secret.empty() || !request_path.starts_with('/')) return std::nullopt;
  auto rest = request_path.substr(1);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto given = rest.substr(0, slash);
  // Compare every byte so the time taken says nothing about how much matched.
  if (given.size() != secret.size()) return std::nullopt;
  unsigned diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  if (diff != 0) return std::nullopt;
  auto path = percent_decode(rest.substr(slash + 1));
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string_view media_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"mov", "video/quicktime"}, {"webm", "video/webm"},
      {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"wmv", "video/x-ms-wmv"}, {"flv", "video/x-flv"},
      {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"m4a", "audio/mp4"}, {"aac", "audio/aac"},
      {"flac", "audio/flac"}, {"ogg", "audio/ogg"}, {"opus", "audio/ogg"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
  };
  for (const auto& [e, t] : types)
    if (e == ext) return t;
  return config::mime_type_for(path);
}

// ---- the server ----

struct FileServer::Impl {
  std::string secret;
  std::string allowed_origin;
  std::uint16_t port = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::thread thread;
};

namespace {

constexpr std::size_t chunk_size = 256 * 1024;

struct Stream {
  int fd;
  std::uint64_t offset;
  std::uint64_t remaining;
};

void append_next_chunk(SoupServerMessage* msg, Stream* s) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (s->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s->remaining, chunk_size));
  auto* buf = static_cast<char*>(g_malloc(want));
  ssize_t got = pread(s->fd, buf, want, static_cast<off_t>(s->offset));
  if (got <= 0) {
    // The file shrank while being served: end the response early rather than hang.
    g_free(buf);
    s->remaining = 0;
    soup_message_body_complete(body);
    return;
  }
  s->offset += static_cast<std::uint64_t>(got);
  s->remaining -= static_cast<std::uint64_t>(got);
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buf), static_cast<gsize>(got));
}

void on_wrote_chunk(SoupServerMessage* msg, gpointer data) { append_next_chunk(msg, static_cast<Stream*>(data)); }

void on_finished(SoupServerMessage*, gpointer data) {
  auto* s = static_cast<Stream*>(data);
  close(s->fd);
  delete s;
}

void serve(SoupServerMessage* msg, FileServer::Impl* impl) {
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(out, "Access-Control-Allow-Origin", impl->allowed_origin.c_str());
  soup_message_headers_replace(out, "Cache-Control", "no-store");
  soup_message_headers_replace(out, "Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  const char* method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "OPTIONS") == 0) {  // the page's preflight for a Range request
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    soup_message_headers_replace(out, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(out, "Access-Control-Allow-Headers", "Range");
    return;
  }
  const bool head = g_strcmp0(method, "HEAD") == 0;
  if (!head && g_strcmp0(method, "GET") != 0) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    soup_message_headers_replace(out, "Allow", "GET, HEAD");
    return;
  }
  GUri* uri = soup_server_message_get_uri(msg);
  auto path = file_path_for_request(g_uri_get_path(uri), impl->secret);
  if (!path) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const char* range_header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
  RangeRequest range = range_header ? parse_range(range_header, size) : RangeRequest{RangeKind::whole, {0, 0}};
  soup_message_headers_replace(out, "Accept-Ranges", "bytes");
  soup_message_headers_replace(out, "Content-Type", std::string(media_type_for(*path)).c_str());
  if (range.kind == RangeKind::unsatisfiable) {
    close(fd);
    soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    soup_message_headers_replace(out, "Content-Range", ("bytes */" + format_uint(size)).c_str());
    return;
  }
  std::uint64_t start = 0, length = size;
  if (range.kind == RangeKind::partial) {
    start = range.range.start;
    length = range.range.end - range.range.start + 1;
    soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    soup_message_headers_replace(out, "Content-Range",
                                 ("bytes " + format_uint(range.range.start) + "-" + format_uint(range.range.end) + "/" +
                                  format_uint(size))
                                     .c_str());
  } else {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  }
  soup_message_headers_set_content_length(out, static_cast<goffset>(length));
  if (head || length == 0) {
    close(fd);
    return;
  }
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  auto* stream = new Stream{fd, start, length};
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
  g_signal_connect(msg, "finished", G_CALLBACK(on_finished), stream);
  append_next_chunk(msg, stream);
}

// libsoup calls this from C: nothing may escape it.
void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  if (catch_all([&] { serve(msg, static_cast<FileServer::Impl*>(data)); }))
    soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
}

std::string random_secret() {
  unsigned char bytes[24];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

}  // namespace

FileServer::FileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileServer::~FileServer() {
  if (!impl_) return;
  if (impl_->loop) {
    g_main_context_invoke(impl_->context, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, impl_->loop);
  }
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<FileServer>> FileServer::start(std::string allowed_origin) {
  auto impl = std::make_unique<Impl>();
  impl->secret = random_secret();
  impl->allowed_origin = std::move(allowed_origin);
  std::promise<std::string> started;  // empty text on success, else the error
  auto ready = started.get_future();
  Impl* p = impl.get();
  p->thread = std::thread([p, &started] {
    p->context = g_main_context_new();
    g_main_context_push_thread_default(p->context);
    p->server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(p->server, nullptr, handle, p, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(p->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      started.set_value(std::string("Could not start the local-file server: ") + error->message);
      g_error_free(error);
    } else {
      GSList* uris = soup_server_get_uris(p->server);
      p->port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      p->loop = g_main_loop_new(p->context, FALSE);
      started.set_value({});
      g_main_loop_run(p->loop);
      g_main_loop_unref(p->loop);
    }
    g_object_unref(p->server);
    g_main_context_pop_thread_default(p->context);
    g_main_context_unref(p->context);
  });
  std::string error = ready.get();
  if (!error.empty()) {
    p->thread.join();
    p->loop = nullptr;
    return fail(error);
  }
  return std::unique_ptr<FileServer>(new FileServer(std::move(impl)));
}

std::uint16_t FileServer::port() const { return impl_->port; }
const std::string& FileServer::secret() const { return impl_->secret; }
std::string FileServer::origin() const { return "http://127.0.0.1:" + format_uint(impl_->port); }
std::string FileServer::base_address() const { return origin() + "/" + impl_->secret; }

}  // namespace lirvane::host
