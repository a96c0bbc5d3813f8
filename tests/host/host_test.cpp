// The toolkit-free parts of the desktop layer, and the local-file server over loopback.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "host/channel.h"
#include "host/file_server.h"
#include "support/never_ending.h"
#include "support/test_app.h"

using namespace lirvane;
using namespace lirvane::host;

namespace {

// ipc_command_name accepts only paths directly below /__ipc/ and percent-decodes the rest, so a
// name may hold ':' or '|'. It gives no name for a broken escape, a further slash or another
// prefix. An empty name after the slash is still a name.
TEST(Channel, CommandNamesOfChannelPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/__ipc/get_fonts", "get_fonts"},
      {"/__ipc/plugin%3Adialog%7Copen", "plugin:dialog|open"},
      {"/__ipc/a%20b", "a b"},
      {"/__ipc/", ""},
      {"/__ipc/bad%2", nullptr},
      {"/__ipc/bad%zz", nullptr},
      {"/__ipc/a/b", nullptr},
      {"/__ipcx/get_fonts", nullptr},
      {"/index.html", nullptr},
  };
  // A null expectation marks a path that must give no command name.
  for (const auto& [path, name] : cases) {
    auto got = ipc_command_name(path);
    if (name) {
      ASSERT_TRUE(got.has_value()) << path;
      EXPECT_EQ(*got, name) << path;
    } else {
      EXPECT_FALSE(got.has_value()) << path;
    }
  }
}

// is_app_uri needs the lirvane scheme, the exact host localhost and a path starting with a slash,
// so a host that only begins with localhost is refused. asset_key_for_path maps an empty path or
// "/" to /index.html and decodes escapes.
TEST(Channel, OwnOriginAndAssetKeys) {
  EXPECT_TRUE(is_app_uri("lirvane://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("lirvane://localhost/"));
  EXPECT_FALSE(is_app_uri("lirvane://localhost"));
  EXPECT_FALSE(is_app_uri("lirvane://localhost.evil/"));
  EXPECT_FALSE(is_app_uri("https://localhost/"));
  EXPECT_EQ(asset_key_for_path("/"), "/index.html");
  EXPECT_EQ(asset_key_for_path(""), "/index.html");
  EXPECT_EQ(asset_key_for_path("/assets/a%20b.js"), "/assets/a b.js");
}

// The file server's origin appears in the media, image, font and connect directives; the script
// directive has neither that origin nor any 'unsafe-' keyword.
TEST(Channel, PolicyAllowsOurOriginAndTheFileServerOnly) {
  auto csp = content_security_policy("http://127.0.0.1:4321");
  EXPECT_NE(csp.find("default-src 'self' lirvane://localhost;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' lirvane://localhost 'unsafe-inline';"), std::string::npos) << csp;
  for (const char* directive : {"media-src", "img-src", "font-src", "connect-src"}) {
    auto at = csp.find(directive);
    ASSERT_NE(at, std::string::npos) << directive;
    // If the directive is the last one there is no ';', so end is npos and substr runs to the end
    // of the policy.
    auto end = csp.find(';', at);
    EXPECT_NE(csp.substr(at, end - at).find("http://127.0.0.1:4321"), std::string::npos) << directive;
  }
  auto script = csp.substr(csp.find("script-src"));
  script = script.substr(0, script.find(';'));
  EXPECT_EQ(script.find("unsafe"), std::string::npos);
  EXPECT_EQ(script.find("127.0.0.1"), std::string::npos);
}

// push returns true only when the queue was empty before it, the moment a flush needs scheduling.
// take_script drains every pending event into one call of window.__lirvane_events, in push order,
// as an array of [name, payload] pairs, and gives "" when nothing is pending.
TEST(Channel, EventsLeaveInOrderAsOneScript) {
  EventQueue q;
  EXPECT_EQ(q.take_script(), "");
  EXPECT_TRUE(q.push("export-progress", ordered_json{{"percent", 5.5}}));
  EXPECT_FALSE(q.push("enhance-progress", "</script>\u2028"));
  EXPECT_EQ(q.take_script(),
            "window.__lirvane_events&&window.__lirvane_events([[\"export-progress\",{\"percent\":5.5}],"
            "[\"enhance-progress\",\"</script>\u2028\"]])");
  EXPECT_EQ(q.take_script(), "");
  EXPECT_TRUE(q.push("a", nullptr));  // empty again: the next push schedules a flush
}

// parse_range gives inclusive start and end only for partial results. A suffix "-N" takes the last
// N bytes, clamped to the file (-5000 of 1000 gives 0-999); an end past the file is clamped
// (990-5000 gives 990-999). A start at or past the size, "-0", or any range of an empty file is
// unsatisfiable. Reversed, multiple, non-byte or non-numeric ranges fall back to the whole file.
TEST(FileServerRules, Ranges) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t start, end;
  };
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeKind::partial, 0, 99},
      {"bytes=100-", 1000, RangeKind::partial, 100, 999},
      {"bytes=-10", 1000, RangeKind::partial, 990, 999},
      {"bytes=-5000", 1000, RangeKind::partial, 0, 999},
      {"bytes=990-5000", 1000, RangeKind::partial, 990, 999},
      {"bytes=999-999", 1000, RangeKind::partial, 999, 999},
      {"bytes=1000-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=5-2", 1000, RangeKind::whole, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeKind::whole, 0, 0},
      {"items=0-1", 1000, RangeKind::whole, 0, 0},
      {"bytes=a-b", 1000, RangeKind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == RangeKind::partial) {
      EXPECT_EQ(r.range.start, c.start) << c.header;
      EXPECT_EQ(r.range.end, c.end) << c.header;
    }
  }
}

// The first segment must equal the secret exactly, in case and length; the rest is percent-decoded
// and must be an absolute path. So "//tmp/x.mp4" works, while a relative rest, an encoded NUL byte
// or an empty rest give no path.
TEST(FileServerRules, OnlyTheSecretOpensAPath) {
  const std::string secret = "0123456789abcdef";
  const std::pair<std::string, const char*> cases[] = {
      {"/0123456789abcdef/%2Fhome%2Fme%2Fa%20b.mp4", "/home/me/a b.mp4"},
      {"/0123456789abcdef//tmp/x.mp4", "/tmp/x.mp4"},
      {"/0123456789abcdeF/%2Ftmp%2Fx", nullptr},
      {"/0123456789abcde/%2Ftmp%2Fx", nullptr},
      {"/%2Ftmp%2Fx", nullptr},
      {"/0123456789abcdef/tmp%2Fx", nullptr},
      {"/0123456789abcdef/%2Ftmp%00x", nullptr},
      {"/0123456789abcdef/", nullptr},
  };
  for (const auto& [path, expected] : cases) {
    auto got = file_path_for_request(path, secret);
    if (expected) {
      ASSERT_TRUE(got.has_value()) << path;
      EXPECT_EQ(*got, expected) << path;
    } else {
      EXPECT_FALSE(got.has_value()) << path;
    }
  }
}

struct Fetched {
  long status = 0;
  std::string body;
  std::string headers;
};

// Makes one request with libcurl and collects the body and the headers through the same sink into
// separate strings; the HTTP status is read after the transfer.
Fetched fetch(const std::string& url, const char* range = nullptr, bool head = false) {
  Fetched out;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOBODY makes the request a HEAD, so no body is transferred.
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  // Not a measure: a guard, so that a server that never answers fails the test instead of
  // hanging it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  // The unary plus turns the captureless lambda into a plain function pointer, which is the form
  // curl's variadic setopt expects for a callback.
  auto sink = +[](char* p, size_t s, size_t n, void* d) {
    static_cast<std::string*>(d)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  // Only transfer errors fail here; an HTTP error status such as 403 or 416 still counts as
  // CURLE_OK.
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  return out;
}

TEST(FileServer, ServesRangesOfLargeFilesOnlyWithTheSecret) {
  lirvane::testing::TempDir dir;
  const auto file = dir.path() / "clip #1 ü.mp4";
  // The content spans several megabytes, and the pattern varies with the position, so a chunk
  // served at the wrong offset shows up as a mismatch.
  std::string content(3 * 1024 * 1024 + 17, '\0');  // several chunks
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
  std::ofstream(file, std::ios::binary) << content;

  auto server = FileServer::start("lirvane://localhost");
  ASSERT_TRUE(server.ok()) << server.error();
  auto& s = **server;
  EXPECT_EQ(s.secret().size(), 48u);
  // The whole absolute path, slashes included, is escaped into one path segment, the form
  // file_path_for_request decodes.
  char* escaped = curl_easy_escape(nullptr, file.c_str(), 0);
  const std::string path_part = escaped;
  curl_free(escaped);
  // base_address already holds the secret, as the 403 answers for origin() alone below show.
  const std::string url = s.base_address() + "/" + path_part;

  // The query string is ignored when the file is looked up.
  auto whole = fetch(url + "?v=3");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == content) << "whole file differs, " << whole.body.size() << " bytes";
  EXPECT_NE(whole.headers.find("Content-Type: video/mp4"), std::string::npos);
  EXPECT_NE(whole.headers.find("Access-Control-Allow-Origin: lirvane://localhost"), std::string::npos);
  EXPECT_NE(whole.headers.find("Accept-Ranges: bytes"), std::string::npos);

  // The range is inclusive, so 1000-1999999 is 1999000 bytes and is answered 206 with a
  // Content-Range header that includes the total size.
  auto part = fetch(url, "1000-1999999");
  EXPECT_EQ(part.status, 206);
  EXPECT_TRUE(part.body == content.substr(1000, 1999000));
  EXPECT_NE(part.headers.find("Content-Range: bytes 1000-1999999/" + std::to_string(content.size())),
            std::string::npos);

  auto tail = fetch(url, "-17");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, content.substr(content.size() - 17));

  // A start past the end of the file is answered 416.
  EXPECT_EQ(fetch(url, "99999999-").status, 416);
  auto head = fetch(url, nullptr, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: " + std::to_string(content.size())), std::string::npos);

  // Without the secret, or with a wrong one, the answer is 403; with the right secret but no such
  // file, it is 404.
  EXPECT_EQ(fetch(s.origin() + "/" + path_part).status, 403);
  EXPECT_EQ(fetch(s.origin() + "/wrongsecret/" + path_part).status, 403);
  EXPECT_EQ(fetch(s.base_address() + "/" + path_part + "x").status, 404);
  EXPECT_EQ(fetch(s.base_address() + "/%2Ftmp").status, 404);  // a folder is not a file
}

std::string url_of(const FileServer& server, const std::filesystem::path& file) {
  char* escaped = curl_easy_escape(nullptr, file.c_str(), 0);
  std::string url = server.base_address() + "/" + escaped;
  curl_free(escaped);
  return url;
}

TEST(FileServer, RefusesWhatIsNotARegularFile) {
  lirvane::testing::TempDir dir;
  lirvane::testing::SilentPipe pipe(dir.path() / "pipe.mp4");
  // The link points at a character device; the expected message shows that the server reports the
  // kind of the link's target.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.mp4");
  std::filesystem::create_directory(dir.path() / "folder.mp4");
  auto server = FileServer::start("lirvane://localhost");
  ASSERT_TRUE(server.ok()) << server.error();
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {pipe.path(), " is a named pipe"},
      {dir.path() / "zero.mp4", " leads to a character device"},
      {dir.path() / "folder.mp4", " is a folder"},
  };
  for (const auto& [path, kind] : cases) {
    auto got = fetch(url_of(**server, path));
    EXPECT_EQ(got.status, 404) << path;
    // Each refusal is answered 404 with a body naming the path and its kind.
    EXPECT_EQ(got.body, path.string() + kind + ", not a regular file: only regular files are served");
  }
}

// Sends a GET of `file` on a connection of its own and reads nothing; the socket is answered.
int send_unread_request(const FileServer& server, const std::filesystem::path& file) {
  // The connection is made by hand so that, unlike fetch, nothing reads the answer.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Cutting the origin off the URL leaves the request target: the secret followed by the escaped
  // file path.
  const std::string target = url_of(server, file).substr(server.origin().size());
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into a send error instead of a SIGPIPE.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  timeval guard{30, 0};  // as in fetch: a guard, not a measure
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  // The caller owns the returned socket and must close it.
  return fd;
}

// The status line of the answer on `fd`.
std::string status_line(int fd) {
  // Reads one byte at a time so that nothing after the status line is taken; on a timeout or a
  // closed connection it returns whatever arrived.
  std::string got;
  char c;
  while (got.find("\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) got += c;
  return got.substr(0, got.find("\r\n"));
}

// One request that cannot go on (its client reads nothing, or its file cannot be opened yet)
// holds up that request alone: another is answered meanwhile, and the first one is answered
// once it can go on.
TEST(FileServer, AStalledRequestHoldsUpNoOther) {
  lirvane::testing::TempDir dir;
  const auto big = dir.path() / "big.mp4";
  std::ofstream(big).close();
  // resize_file makes a 256 MiB file of zeros without writing them, so the server blocks sending
  // it to a client that reads nothing.
  std::filesystem::resize_file(big, 256u << 20);  // far more than the socket buffers hold
  const auto small = dir.path() / "small.mp4";
  std::ofstream(small) << "the other request";
  const auto leased = dir.path() / "leased.mp4";
  std::ofstream(leased) << "held by another program";

  auto server = FileServer::start("lirvane://localhost");
  ASSERT_TRUE(server.ok()) << server.error();
  auto& s = **server;

  {
    SCOPED_TRACE("a client that reads nothing of a large file");
    int unread = send_unread_request(s, big);
    // While the first request is stuck writing, a second connection is still answered in full.
    auto other = fetch(url_of(s, small));
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "the other request");
    // The status line still arrives: it was sent before the socket buffers filled.
    EXPECT_EQ(status_line(unread), "HTTP/1.1 200 OK");
    ::close(unread);
  }
  {
    // The test holds a write lease on the file, as a program that is still writing it may:
    // an open for reading then waits until the holder lets go (or the system breaks the lease,
    // after /proc/sys/fs/lease-break-time, 45 s by default: longer than fetch's guard).
    SCOPED_TRACE("an open that waits for the lease holder");
    // The lease holder receives SIGIO when another open starts to break the lease; that signal's
    // default action would end the test process.
    auto old_handler = std::signal(SIGIO, SIG_IGN);  // the notice of the waiting open
    int holder = ::open(leased.c_str(), O_RDWR | O_CLOEXEC);
    // The write lease makes the server's open of this file wait until the lease is released or
    // broken.
    ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    int waiting = send_unread_request(s, leased);
    // The lease shows the break once the server tries to open the file.
    for (int i = 0; i < 3000 && ::fcntl(holder, F_GETLEASE) == F_WRLCK; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop waited up to 3000 × 10 ms = 30 s for the lease state to change, which shows that
    // the server's open is now waiting on the break.
    EXPECT_NE(::fcntl(holder, F_GETLEASE), F_WRLCK);
    // Another file is served while that open is still waiting.
    auto other = fetch(url_of(s, small));
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "the other request");
    ::fcntl(holder, F_SETLEASE, F_UNLCK);
    ::close(holder);
    // After the lease is released, the waiting open completes and the first request is answered as
    // well.
    EXPECT_EQ(status_line(waiting), "HTTP/1.1 200 OK");
    ::close(waiting);
    // The earlier SIGIO handler is put back so later tests see the usual signal behaviour.
    std::signal(SIGIO, old_handler);
  }
}

}  // namespace
