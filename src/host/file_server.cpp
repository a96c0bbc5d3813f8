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

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "base/file_io.h"
#include "base/guard.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/utf8.h"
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

// The plain-text body of a refusal, so the page (and anyone reading the request) sees why.
void refuse(SoupServerMessage* msg, guint status, const std::string& text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

// What the worker found at the requested path.
struct Opened {
  int fd = -1;      // open, blocking, on a regular file; -1 when refused
  struct stat st {};
  std::string refusal;  // why nothing is served, when fd < 0
};

std::string not_regular_text(const std::string& path, mode_t mode) {
  struct stat self {};
  const bool link = ::lstat(path.c_str(), &self) == 0 && S_ISLNK(self.st_mode);
  return utf8_repair(path) + (link ? " leads to " : " is ") + file_kind_name(mode) +
         ", not a regular file: only regular files are served";
}

// Runs on a worker thread: looking at and opening a file can take any time (a file a lease
// holder keeps busy, a stalled network folder), and only a regular file is opened, so a named
// pipe, a device such as /dev/zero or a folder never holds anything.
Opened open_regular_file(const std::string& path) {
  Opened out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    out.refusal = "Cannot serve " + utf8_repair(path) + ": " + os_error_text(e);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.refusal = not_regular_text(path, st.st_mode);
    return out;
  }
  // Not blocking, so a path swapped for a named pipe since the look above cannot hold the
  // open. A regular file whose lease holder must first let go answers EWOULDBLOCK instead;
  // it is opened again, waiting as any reader would (on this worker only).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    out.refusal = "Cannot serve " + utf8_repair(path) + ": " + os_error_text(e);
    return out;
  }
  if (::fstat(fd, &out.st) != 0 || !S_ISREG(out.st.st_mode)) {
    out.refusal = not_regular_text(path, out.st.st_mode);
    ::close(fd);
    return out;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.fd = fd;
  return out;
}

// One request from the handler to its last byte. The server thread only ever waits on the
// main loop: the file is opened and each chunk read by GLib's worker threads, and the message
// is paused meanwhile, so a slow disk, a stalled open or a client that reads nothing holds up
// this request alone. The message may finish (the client went away) while a worker is busy;
// the transfer is freed once both have happened.
struct Transfer {
  SoupServerMessage* msg = nullptr;  // valid until `finished`
  std::string path;
  bool head = false;
  std::optional<std::string> range_header;
  GCancellable* cancellable = g_cancellable_new();
  GInputStream* input = nullptr;  // owns the file descriptor
  std::uint64_t remaining = 0;
  bool finished = false;
  bool busy = false;  // a worker is opening or reading

  ~Transfer() {
    if (input) g_object_unref(input);
    g_object_unref(cancellable);
  }
};

void release_if_done(Transfer* t) {
  if (t->finished && !t->busy) delete t;
}

void on_finished(SoupServerMessage*, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  t->finished = true;
  g_cancellable_cancel(t->cancellable);
  release_if_done(t);
}

void read_next_chunk(Transfer* t);

void on_chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  t->busy = false;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  if (t->finished) {
    if (bytes) g_bytes_unref(bytes);
    release_if_done(t);
    return;
  }
  SoupMessageBody* body = soup_server_message_get_response_body(t->msg);
  const gsize got = bytes ? g_bytes_get_size(bytes) : 0;
  if (got == 0) {
    // A read error, or the file shrank while being served: end the response early rather
    // than hang.
    if (bytes) g_bytes_unref(bytes);
    t->remaining = 0;
    soup_message_body_complete(body);
  } else {
    t->remaining -= std::min<std::uint64_t>(got, t->remaining);
    soup_message_body_append_bytes(body, bytes);
    g_bytes_unref(bytes);
  }
  soup_server_message_unpause(t->msg);
}

void read_next_chunk(Transfer* t) {
  if (t->remaining == 0) {
    soup_message_body_complete(soup_server_message_get_response_body(t->msg));
    soup_server_message_unpause(t->msg);
    return;
  }
  const auto want = static_cast<gsize>(std::min<std::uint64_t>(t->remaining, chunk_size));
  t->busy = true;
  g_input_stream_read_bytes_async(t->input, want, G_PRIORITY_DEFAULT, t->cancellable, on_chunk_read, t);
}

void on_wrote_chunk(SoupServerMessage*, gpointer data) { read_next_chunk(static_cast<Transfer*>(data)); }

// Back on the server thread with the opened file: the headers, then the first chunk.
void respond(Transfer* t, Opened opened) {
  SoupServerMessage* msg = t->msg;
  if (opened.fd < 0) {
    refuse(msg, SOUP_STATUS_NOT_FOUND, opened.refusal);
    soup_server_message_unpause(msg);
    return;
  }
  const auto size = static_cast<std::uint64_t>(opened.st.st_size);
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  RangeRequest range = t->range_header ? parse_range(*t->range_header, size) : RangeRequest{RangeKind::whole, {0, 0}};
  soup_message_headers_replace(out, "Accept-Ranges", "bytes");
  soup_message_headers_replace(out, "Content-Type", std::string(media_type_for(t->path)).c_str());
  if (range.kind == RangeKind::unsatisfiable) {
    ::close(opened.fd);
    soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    soup_message_headers_replace(out, "Content-Range", ("bytes */" + format_uint(size)).c_str());
    soup_server_message_unpause(msg);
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
  if (t->head || length == 0 || ::lseek(opened.fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    ::close(opened.fd);
    soup_server_message_unpause(msg);
    return;
  }
  t->input = g_unix_input_stream_new(opened.fd, TRUE);
  t->remaining = length;
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), t);
  read_next_chunk(t);
}

void open_in_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* t = static_cast<Transfer*>(data);
  auto* opened = new Opened;
  if (auto failure = catch_all([&] { *opened = open_regular_file(t->path); })) opened->refusal = *failure;
  g_task_return_pointer(task, opened, [](gpointer p) { delete static_cast<Opened*>(p); });
}

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  t->busy = false;
  std::unique_ptr<Opened> opened(static_cast<Opened*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (t->finished) {
    if (opened && opened->fd >= 0) ::close(opened->fd);
    release_if_done(t);
    return;
  }
  if (!opened || catch_all([&] { respond(t, std::move(*opened)); })) {
    soup_server_message_set_status(t->msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
    soup_server_message_unpause(t->msg);
  }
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
  auto* t = new Transfer;
  t->msg = msg;
  t->path = std::move(*path);
  t->head = head;
  if (const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range"))
    t->range_header = range;
  g_signal_connect(msg, "finished", G_CALLBACK(on_finished), t);
  soup_server_message_pause(msg);
  t->busy = true;
  // No cancellable: the opened file always comes back here, to be closed if unwanted.
  GTask* task = g_task_new(nullptr, nullptr, on_opened, t);
  g_task_set_task_data(task, t, nullptr);
  g_task_run_in_thread(task, open_in_worker);
  g_object_unref(task);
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
