/*
 * Makes HTTP requests through libcurl. prepare builds an easy handle with limits, allowed
 * protocols and the header list; each public entry point adds its body or form; run performs the
 * transfer. During the transfer libcurl calls on_header, on_write and on_progress with one
 * Transfer. Transfer tracks the header block of each response so that only the final head is
 * handed on, once, before any body chunk. get_stream passes head and chunks to the caller's
 * handlers, run_whole collects them into a Response, and failures come back as fixed texts ending
 * in the url.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/charset.h"
#include "base/json.h"
#include "base/os_error.h"

namespace lirvane::http {
namespace {

// call_once makes curl_global_init run a single time per process even when several threads start
// requests; prepare calls this before every curl_easy_init.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr own the easy handle, header list and form, so every early return
// in prepare and the posting functions frees them.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// ASCII-only case-insensitive comparison: "Content-Type" matches "content-type", and strings of
// different lengths fail at once.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Also strips CR and LF at the end, because libcurl hands header lines over with their line
// ending: "Accept: x\r\n" gives "Accept: x".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The first header whose name matches wins; later duplicates are not looked at.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// A header that would split the request (CR, LF or NUL in it, or a malformed name) is refused.
bool valid_header(const Header& h) {
  // Names may not contain control characters, space, colon or DEL: "X Y" and "X:Y" are refused.
  if (h.name.empty()) return false;
  for (char c : h.name)
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  for (char c : h.value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string with_url(std::string_view kind, const std::string& url) {
  std::string out(kind);
  out += " for url (";
  out += url;
  out += ")";
  return out;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  bool follow_redirects = true;
  const StreamHandlers* handlers = nullptr;
  const std::atomic<bool>* cancel = nullptr;

  Headers headers;          // of the response being received
  // Parsed from the status line and reset to 0 when a new block begins.
  long block_status = 0;    // status of the header block being received
  bool final_head_done = false;  // the head of the final response has fully arrived
  // Set once by deliver_head; its presence also tells failure_text whether the failure came after
  // the head.
  std::optional<StreamHead> head;  // handed to the caller
  // A handler returned false. run reports this as a stop, not as an error.
  bool stopped = false;

  // Runs at the first body byte, or from run when no body came. Status and content length are read
  // from libcurl at that moment. An unknown length (-1) leaves content_length unset. Returns false
  // and sets stopped when on_head refuses the head.
  bool deliver_head() {
    if (head) return true;
    StreamHead h;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &h.status);
    h.headers = headers;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      h.content_length = static_cast<std::uint64_t>(length);
    head = std::move(h);
    if (handlers->on_head && !handlers->on_head(*head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // from_chars reads at most three digits after the first space: "HTTP/1.1 301 Moved" gives 301,
  // and "HTTP/2 200" gives 200.
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx, a redirect, or the final one).
    t->headers.clear();
    t->block_status = 0;
    t->final_head_done = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), t->block_status);
    }
    return n;
  }
  auto content = trim(line);
  // The blank line ends a block. The block is final unless it is a 1xx, or a 3xx with Location
  // while redirects are followed; a 302 without Location is therefore final.
  if (content.empty()) {
    const bool interim = t->block_status >= 100 && t->block_status < 200;
    const bool redirect = t->follow_redirects && t->block_status >= 300 && t->block_status < 400 &&
                          find_header(t->headers, "location").has_value();
    if (!interim && !redirect) t->final_head_done = true;
    return n;
  }
  // Lines without a colon are dropped. Name and value are trimmed separately, so "A :  b" becomes
  // name "A", value "b".
  auto colon = content.find(':');
  if (colon != std::string_view::npos)
    t->headers.push_back({std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))});
  return n;
}

// The head is delivered before the first chunk, so on_head always runs before on_chunk. Returning
// CURL_WRITEFUNC_ERROR makes curl_easy_perform fail, and stopped marks that failure as the
// caller's choice.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (n == 0) return 0;
  if (t->handlers->on_chunk && !t->handlers->on_chunk(std::string_view(data, n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl polls this during
// the transfer, so a cancel takes effect at its next call.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

// What one configured request needs besides the handle: header list, form, body.
struct Prepared {
  Easy easy;
  Slist headers;
  Mime mime;
  std::string body;
};

// Fails with "builder error" when no handle can be made or a header is invalid. Only http and
// https are allowed, for the first request and for redirects alike.
Result<Prepared> prepare(const std::string& url, const Options& options, bool is_post) {
  global_init();
  Prepared p;
  p.easy.reset(curl_easy_init());
  if (!p.easy) return fail(with_url("builder error", url));
  CURL* h = p.easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for timeouts, which a multi-threaded process cannot share.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Larger receive pieces: fewer callbacks and writes for big downloads.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A max_redirects of 0 turns following off. run then sets follow_redirects false, so on_header
  // treats a 3xx as the final response.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  // Zero or negative limits leave libcurl's defaults in place.
  if (options.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  if (options.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  // The transfer aborts when it runs slower than low_speed_bytes per second for low_speed_seconds
  // in a row.
  if (options.low_speed_seconds > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
  }
  curl_slist* list = nullptr;
  for (const auto& header : options.headers) {
    if (!valid_header(header)) {
      // The list is not yet owned by p.headers, so it is freed by hand here.
      curl_slist_free_all(list);
      return fail(with_url("builder error", url));
    }
    // With an empty value the line is "Name:", which libcurl reads as "drop this header" rather
    // than "send it empty"; "Expect:" below uses the same form.
    std::string line = header.name + ":";
    if (!header.value.empty()) line += " " + header.value;
    list = curl_slist_append(list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  if (is_post) list = curl_slist_append(list, "Expect:");
  p.headers.reset(list);
  // The list is null only for a request without headers that is not a POST.
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  return p;
}

// A cancel counts only when the flag is set and libcurl reports a callback abort. A handler's
// refusal never reaches here, because run returns before calling this. Any other failure is worded
// by whether the head had already arrived.
std::string failure_text(CURLcode code, const Transfer& t, const std::string& url) {
  if (t.cancel && t.cancel->load() && code == CURLE_ABORTED_BY_CALLBACK) return with_url("request cancelled", url);
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return with_url("builder error", url);
    case CURLE_TOO_MANY_REDIRECTS:
      return with_url("error following redirect", url);
    default:
      break;
  }
  return with_url(t.head ? "error reading response body" : "error sending request", url);
}

// Transfer lives in this frame, and curl_easy_perform returns only when the transfer is over, so
// the pointers given to the callbacks stay valid throughout. The progress callback is installed
// only when a cancel flag exists.
StreamOutcome run(Prepared& p, const std::string& url, const StreamHandlers& handlers, const Options& options) {
  Transfer t;
  t.easy = p.easy.get();
  t.follow_redirects = options.max_redirects > 0;
  t.handlers = &handlers;
  t.cancel = options.cancel;
  CURL* h = p.easy.get();
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (options.cancel) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }
  const CURLcode code = curl_easy_perform(h);
  StreamOutcome out;
  // A stop leaves out.error empty and returns whatever head was delivered.
  if (t.stopped) {
    out.head = std::move(t.head);
    out.stopped = true;
    return out;
  }
  // A response with an empty body never reaches the write callback; a body cut off right
  // after the head neither.
  if (!t.head && (code == CURLE_OK || t.final_head_done)) t.deliver_head();
  if (t.stopped) {
    out.head = std::move(t.head);
    out.stopped = true;
    return out;
  }
  // t.head is read at this point, so a failure before the final head arrived says "error sending
  // request".
  if (code != CURLE_OK) out.error = failure_text(code, t, url);
  out.head = std::move(t.head);
  return out;
}

// With no on_head and an on_chunk that always accepts, nothing can stop the transfer. A CURLE_OK
// run always delivers the head, so out.head is set whenever error is empty. Non-2xx statuses are
// returned as responses, not as failures.
Result<Response> run_whole(Prepared& p, const std::string& url, const Options& options) {
  Response response;
  StreamHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  };
  StreamOutcome out = run(p, url, handlers, options);
  if (!out.error.empty()) return fail(std::move(out.error));
  response.status = out.head->status;
  response.headers = std::move(out.head->headers);
  return response;
}

}  // namespace

// The lookup is case-insensitive, and the first matching header wins.
std::optional<std::string> Response::header(std::string_view name) const { return find_header(headers, name); }

std::string Response::content_type() const { return header("content-type").value_or(""); }

std::string Response::text() const { return decode_body_text(body, content_type()); }

// A body that does not parse gives the kDecodeError text.
Result<nlohmann::json> Response::json() const {
  auto parsed = parse_json(body);
  if (parsed.is_discarded()) return fail(std::string(kDecodeError));
  return parsed;
}

// Codes not listed give a placeholder instead of failing: 404 gives "Not Found", 299 gives
// "<unknown status code>".
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string status_text(long status) {
  char digits[24];
  // 24 characters hold every digit and sign of a 64-bit long (at most 20), so ec is not checked.
  // status_text(404) gives "404 Not Found".
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
  std::string out(digits, end);
  out += ' ';
  out += reason_phrase(status);
  return out;
}

Result<Response> get(const std::string& url, const Options& options) {
  auto p = prepare(url, options, false);
  if (!p) return std::move(p).take_error();
  return run_whole(*p, url, options);
}

// A Content-Type is added only when one is given and the caller's headers lack one; the match
// ignores case, so the caller's own header wins.
Result<Response> post(const std::string& url, std::string body, std::string content_type, const Options& options) {
  Options with_type = options;
  if (!content_type.empty() && !find_header(options.headers, "content-type"))
    with_type.headers.push_back({"Content-Type", std::move(content_type)});
  auto p = prepare(url, with_type, true);
  if (!p) return std::move(p).take_error();
  // The body is moved into Prepared because CURLOPT_POSTFIELDS only points at it. The explicit
  // size lets bytes after a NUL be sent too.
  p->body = std::move(body);
  CURL* h = p->easy.get();
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p->body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, p->body.data());
  return run_whole(*p, url, with_type);
}

Result<Response> post_json(const std::string& url, const nlohmann::json& body, const Options& options) {
  return post(url, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json", options);
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Returns 0 at end of file, which ends the upload; a read error aborts the transfer.
size_t read_file_chunk(char* buffer, size_t size, size_t count, void* user) {
  auto* file = static_cast<std::FILE*>(user);
  const size_t n = std::fread(buffer, 1, size * count, file);
  if (n == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return n;
}
}  // namespace

Result<Response> post_file(const std::string& url, const std::filesystem::path& file, std::string content_type,
                           const Options& options) {
  // The declared length is the size read here. read_file_chunk then streams the body from this
  // open FILE while the request is sent.
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
  if (!in) return fail("Read error: " + os_error_text(errno));
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail("Read error: " + os_error_text(ec.value()));
  Options with_type = options;
  if (!content_type.empty() && !find_header(options.headers, "content-type"))
    with_type.headers.push_back({"Content-Type", std::move(content_type)});
  auto p = prepare(url, with_type, true);
  if (!p) return std::move(p).take_error();
  CURL* h = p->easy.get();
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_file_chunk);
  curl_easy_setopt(h, CURLOPT_READDATA, in.get());
  return run_whole(*p, url, with_type);
}

// The form is owned by Prepared and freed with it, also when a part fails part-way. A file part
// without a filename takes the last path component: "/a/b.csv" is sent as "b.csv".
Result<Response> post_multipart(const std::string& url, const std::vector<FormPart>& parts, const Options& options) {
  auto p = prepare(url, options, true);
  if (!p) return std::move(p).take_error();
  CURL* h = p->easy.get();
  p->mime.reset(curl_mime_init(h));
  for (const auto& part : parts) {
    curl_mimepart* m = curl_mime_addpart(p->mime.get());
    curl_mime_name(m, part.name.c_str());
    if (!part.file.empty()) {
      // Streams the file from disk while the body is sent.
      if (curl_mime_filedata(m, part.file.c_str()) != CURLE_OK)
        return fail(with_url("builder error", url));
      std::string filename = part.filename.empty() ? part.file.filename().string() : part.filename;
      curl_mime_filename(m, filename.c_str());
    } else {
      curl_mime_data(m, part.value.data(), part.value.size());
      if (!part.filename.empty()) curl_mime_filename(m, part.filename.c_str());
    }
    if (!part.content_type.empty()) curl_mime_type(m, part.content_type.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MIMEPOST, p->mime.get());
  return run_whole(*p, url, options);
}

// A prepare failure comes back in out.error with no head, because this returns a StreamOutcome
// instead of a Result.
StreamOutcome get_stream(const std::string& url, const StreamHandlers& handlers, const Options& options) {
  auto p = prepare(url, options, false);
  if (!p) {
    StreamOutcome out;
    out.error = p.error();
    return out;
  }
  return run(*p, url, handlers, options);
}

}  // namespace lirvane::http
