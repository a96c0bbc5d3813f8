// The toolkit-free parts of the desktop layer, and the local-file server over loopback.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fstream>

#include "host/channel.h"
#include "host/file_server.h"
#include "support/test_app.h"

using namespace lirvane;
using namespace lirvane::host;

namespace {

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

TEST(Channel, PolicyAllowsOurOriginAndTheFileServerOnly) {
  auto csp = content_security_policy("http://127.0.0.1:4321");
  EXPECT_NE(csp.find("default-src 'self' lirvane://localhost;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' lirvane://localhost 'unsafe-inline';"), std::string::npos) << csp;
  for (const char* directive : {"media-src", "img-src", "font-src", "connect-src"}) {
    auto at = csp.find(directive);
    ASSERT_NE(at, std::string::npos) << directive;
    auto end = csp.find(';', at);
    EXPECT_NE(csp.substr(at, end - at).find("http://127.0.0.1:4321"), std::string::npos) << directive;
  }
  auto script = csp.substr(csp.find("script-src"));
  script = script.substr(0, script.find(';'));
  EXPECT_EQ(script.find("unsafe"), std::string::npos);
  EXPECT_EQ(script.find("127.0.0.1"), std::string::npos);
}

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

Fetched fetch(const std::string& url, const char* range = nullptr, bool head = false) {
  Fetched out;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  auto sink = +[](char* p, size_t s, size_t n, void* d) {
    static_cast<std::string*>(d)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  return out;
}

TEST(FileServer, ServesRangesOfLargeFilesOnlyWithTheSecret) {
  lirvane::testing::TempDir dir;
  const auto file = dir.path() / "clip #1 ü.mp4";
  std::string content(3 * 1024 * 1024 + 17, '\0');  // several chunks
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
  std::ofstream(file, std::ios::binary) << content;

  auto server = FileServer::start("lirvane://localhost");
  ASSERT_TRUE(server.ok()) << server.error();
  auto& s = **server;
  EXPECT_EQ(s.secret().size(), 48u);
  char* escaped = curl_easy_escape(nullptr, file.c_str(), 0);
  const std::string path_part = escaped;
  curl_free(escaped);
  const std::string url = s.base_address() + "/" + path_part;

  auto whole = fetch(url + "?v=3");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == content) << "whole file differs, " << whole.body.size() << " bytes";
  EXPECT_NE(whole.headers.find("Content-Type: video/mp4"), std::string::npos);
  EXPECT_NE(whole.headers.find("Access-Control-Allow-Origin: lirvane://localhost"), std::string::npos);
  EXPECT_NE(whole.headers.find("Accept-Ranges: bytes"), std::string::npos);

  auto part = fetch(url, "1000-1999999");
  EXPECT_EQ(part.status, 206);
  EXPECT_TRUE(part.body == content.substr(1000, 1999000));
  EXPECT_NE(part.headers.find("Content-Range: bytes 1000-1999999/" + std::to_string(content.size())),
            std::string::npos);

  auto tail = fetch(url, "-17");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, content.substr(content.size() - 17));

  EXPECT_EQ(fetch(url, "99999999-").status, 416);
  auto head = fetch(url, nullptr, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: " + std::to_string(content.size())), std::string::npos);

  EXPECT_EQ(fetch(s.origin() + "/" + path_part).status, 403);
  EXPECT_EQ(fetch(s.origin() + "/wrongsecret/" + path_part).status, 403);
  EXPECT_EQ(fetch(s.base_address() + "/" + path_part + "x").status, 404);
  EXPECT_EQ(fetch(s.base_address() + "/%2Ftmp").status, 404);  // a folder is not a file
}

}  // namespace
