/*
 * Tests the HTTP client calls get, get_stream, post, post_json and post_multipart against a local
 * FakeHttpServer that answers each routed path with a scripted Reply and records every request it
 * receives. Each test builds its own server, scripts replies that differ in framing, cut point,
 * stall or redirect, then checks the client's result and, where it matters, the recorded requests.
 * Failures are checked by their exact texts, which mostly end with the URL in parentheses.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/http.h"
#include "support/fake_http_server.h"

namespace fs = std::filesystem;

namespace lirvane::http {
namespace {

using test::FakeHttpServer;
using test::Reply;

// Builds a Reply from one body plus its framing and chunk size, so table cases differ only in how
// the same bytes are framed.
Reply sized(std::string body, Reply::Framing framing = Reply::Framing::ContentLength, size_t chunk = 0) {
  Reply r;
  r.body = std::move(body);
  r.framing = framing;
  r.chunk_size = chunk;
  return r;
}

TEST(HttpStatus, ReasonPhrases) {
  struct Case {
    long status;
    const char* text;
  } cases[] = {
      {200, "200 OK"},
      {301, "301 Moved Permanently"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  // Codes without a known phrase keep their number and get "<unknown status code>", even 299,
  // which sits inside the success range.
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text) << c.status;
}

TEST(HttpGet, WholeBodyOverEveryFraming) {
  // 70000 bytes spans several 4096-byte chunks: 17 full ones and a last one of 368 bytes.
  const std::string body(70000, 'x');
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"length", sized(body)},
      {"chunked", sized(body, Reply::Framing::Chunked, 4096)},
      {"chunked one piece", sized(body, Reply::Framing::Chunked)},
      {"close-delimited", sized(body, Reply::Framing::CloseDelimited)},
  };
  for (auto& c : cases) {
    FakeHttpServer server;
    // Sent as "X-Reply" but looked up below as "x-reply", so header lookup must ignore letter
    // case.
    c.reply.headers.push_back({"X-Reply", "yes"});
    server.route("/file", c.reply);
    auto r = get(server.url("/file?x=1"));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->body, body) << c.name;
    EXPECT_EQ(r->header("x-reply").value_or(""), "yes") << c.name;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/file");
    // The query string is recorded apart from the path, so "/file?x=1" must reach the server
    // whole.
    EXPECT_EQ(seen[0].query, "x=1");
  }
}

TEST(HttpGet, ErrorStatusIsAnAnswerWithItsBodyAsRepairedText) {
  FakeHttpServer server;
  // The explicit length keeps the lone 0xFF byte, which is not valid UTF-8, in the body.
  server.route("/missing", Reply::text(404, std::string("no \xff such", 9)));
  auto r = get(server.url("/missing"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(r->success());
  // text() swaps the invalid byte for U+FFFD, whose UTF-8 form is EF BF BD, and keeps the rest.
  EXPECT_EQ(r->text(), "no \xEF\xBF\xBD such");
}

TEST(HttpGet, FollowsRedirectsUpToTen) {
  FakeHttpServer server([](const test::RecordedRequest& req) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    int n = std::stoi(req.path.substr(5));
    if (n == 0) return Reply::text(200, "arrived");
    // Odd hops answer 302 and even ones 301, so both codes are followed.
    return Reply::redirect(n % 2 ? 302 : 301, "/hop/" + std::to_string(n - 1));
  });
  auto ten = get(server.url("/hop/10"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  // From /hop/10 there are ten redirects, so the server sees 11 requests.
  EXPECT_EQ(server.request_count(), 11u);

  // Eleven redirects pass the limit of ten, so this one fails.
  auto eleven = get(server.url("/hop/11"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error(), "error following redirect for url (" + server.url("/hop/11") + ")");
}

TEST(HttpGet, RedirectToAnotherSchemeIsNotFollowed) {
  FakeHttpServer server;
  server.route("/r", Reply::redirect(302, "file:///etc/passwd"));
  auto r = get(server.url("/r"));
  EXPECT_FALSE(r.ok());
  // An unsupported scheme is refused while the request is built, before any connection.
  auto ftp = get("ftp://127.0.0.1/x");
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error(), "builder error for url (ftp://127.0.0.1/x)");
}

TEST(HttpGet, FailureTexts) {
  const std::string nowhere = test::unreachable_url("/model.bin?a=b");
  auto refused = get(nowhere);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "error sending request for url (" + nowhere + ")");

  FakeHttpServer server;
  Reply cut = sized(std::string(5000, 'y'));
  // The server closes the connection after 1000 of the 5000 body bytes, which counts as a body
  // read failure, not a send failure.
  cut.close_after = 1000;
  server.route("/cut", cut);
  auto broken = get(server.url("/cut"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "error reading response body for url (" + server.url("/cut") + ")");
}

TEST(HttpGet, HeaderThatWouldSplitTheRequestIsRefusedBeforeSending) {
  FakeHttpServer server;
  Options o;
  // The CRLF inside the value would start a new header line, so the request must never be sent;
  // the zero count below proves it.
  o.headers.push_back({"Authorization", "Bearer abc\r\nX-Injected: 1"});
  auto r = get(server.url("/x"), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "builder error for url (" + server.url("/x") + ")");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpGet, TimeLimitsEndAStalledBody) {
  FakeHttpServer server;
  Reply stall = sized(std::string(1000, 'z'));
  // The server sends 10 body bytes and then stops writing, so only a client time limit can end the
  // wait.
  stall.stall_after = 10;
  server.route("/stall", stall);
  // The limits are long enough for the head to arrive first on a busy machine: a limit met
  // before the head would be reported as a failure to send instead.
  Options whole;
  whole.timeout_ms = 3000;
  Options slow;
  // At least 1 byte every 3 seconds; the stall sends none, so this limit fires like the overall
  // timeout.
  slow.low_speed_bytes = 1;
  slow.low_speed_seconds = 3;
  for (const Options* o : {&whole, &slow}) {
    auto r = get(server.url("/stall"), *o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "error reading response body for url (" + server.url("/stall") + ")");
  }
}

TEST(HttpGet, CancelFlagAbandonsTheRequest) {
  FakeHttpServer server;
  Reply stall = sized(std::string(1000, 'z'));
  // Stalling before any body byte keeps get blocked until the flag is noticed.
  stall.stall_after = 0;
  server.route("/stall", stall);
  std::atomic<bool> cancel{false};
  Options o;
  o.cancel = &cancel;
  std::thread canceller([&] {
    while (server.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  auto r = get(server.url("/stall"), o);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "request cancelled for url (" + server.url("/stall") + ")");
}

TEST(HttpStream, HeadThenChunksInOrder) {
  std::string body;
  // 200000 bytes cycling a to z, so any lost, repeated or reordered chunk shows in the comparison.
  for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"length", sized(body), body.size()},
      {"chunked", sized(body, Reply::Framing::Chunked, 3000), std::nullopt},
  };
  for (auto& c : cases) {
    FakeHttpServer server;
    // The 307 is followed inside get_stream; on_head must fire once, for the final response only.
    server.route("/big", Reply::redirect(307, "/real"));
    server.route("/real", c.reply);
    std::string got;
    int heads = 0;
    StreamHandlers h;
    h.on_head = [&](const StreamHead& head) {
      ++heads;
      EXPECT_EQ(head.status, 200);
      EXPECT_EQ(head.content_length, c.length) << c.name;
      // The head must arrive before any body chunk.
      EXPECT_TRUE(got.empty());
      return true;
    };
    h.on_chunk = [&](std::string_view chunk) {
      got.append(chunk);
      return true;
    };
    auto out = get_stream(server.url("/big"), h);
    EXPECT_TRUE(out.complete()) << c.name << ": " << out.error;
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(got, body) << c.name;
  }
}

TEST(HttpStream, OutcomeTellsWhereItEnded) {
  FakeHttpServer server;
  server.route("/empty404", Reply::text(404, ""));
  server.route("/ok", sized("0123456789"));
  Reply cut = sized(std::string(5000, 'q'));
  cut.close_after = 0;
  server.route("/cut-at-head", cut);

  // An error status with an empty body still reaches the head handler.
  std::optional<long> seen;
  // Returning false from on_head stops the stream; a stop is reported in stopped, with the error
  // text left empty.
  auto e = get_stream(server.url("/empty404"), {.on_head = [&](const StreamHead& h) {
                                                  seen = h.status;
                                                  return false;
                                                },
                                                .on_chunk = nullptr});
  EXPECT_EQ(seen, 404);
  EXPECT_TRUE(e.stopped);
  EXPECT_TRUE(e.error.empty());

  // A handler that stops after the first chunk gets no more.
  int chunks = 0;
  // Stopping after the first chunk still leaves the head recorded in the outcome, though no head
  // handler was given.
  auto s = get_stream(server.url("/ok"), {.on_head = nullptr, .on_chunk = [&](std::string_view) {
                                            ++chunks;
                                            return false;
                                          }});
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(chunks, 1);
  ASSERT_TRUE(s.head);

  // Cut right after the head: the head is known, the body failed.
  auto c = get_stream(server.url("/cut-at-head"), {});
  ASSERT_TRUE(c.head);
  EXPECT_EQ(c.head->content_length, 5000u);
  EXPECT_EQ(c.error, "error reading response body for url (" + server.url("/cut-at-head") + ")");

  // Nothing listening: no head at all.
  auto n = get_stream(test::unreachable_url("/x"), {});
  EXPECT_FALSE(n.head);
  EXPECT_FALSE(n.error.empty());
}

TEST(HttpPost, RawAndJsonBodiesWithHeaders) {
  FakeHttpServer server;
  server.route("/api", Reply::json(201, R"({"ok":true})"));
  Options o;
  o.headers.push_back({"Authorization", "Bearer k"});
  // The explicit length keeps the NUL byte, which must reach the server unchanged.
  auto raw = post(server.url("/api"), std::string("a\0b", 3), "application/octet-stream", o);
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(raw->status, 201);
  auto parsed = raw->json();
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)["ok"], true);

  // The keys are given as b then a, but the expected body below has a first, and the accented
  // letter is sent as raw UTF-8, not escaped.
  auto js = post_json(server.url("/api"), nlohmann::json{{"b", 2}, {"a", "\xc3\xa9"}});
  ASSERT_TRUE(js.ok()) << js.error();

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, std::string("a\0b", 3));
  EXPECT_EQ(seen[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer k");
  // No Expect header may be sent, so the body goes out without waiting for a go-ahead.
  EXPECT_FALSE(seen[0].has_header("expect"));
  EXPECT_EQ(seen[1].body, "{\"a\":\"\xc3\xa9\",\"b\":2}");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
}

TEST(HttpPost, BodyThatIsNotJsonIsADecodeError) {
  // Built by hand: json() decodes whatever body it holds, with no request behind it.
  Response r;
  r.status = 200;
  r.body = "<html>";
  auto j = r.json();
  ASSERT_FALSE(j.ok());
  EXPECT_EQ(j.error(), "error decoding response body");
}

TEST(HttpPost, MultipartStreamsAFilePart) {
  // The process id in the name keeps concurrent runs from writing the same file.
  const fs::path file = fs::temp_directory_path() / ("lirvane-http-" + std::to_string(getpid()) + ".flac");
  std::string contents(3 * 1024 * 1024, '\0');
  // Bytes follow i * 7 truncated to a char, so the 3 MiB file is not one repeated byte.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));

  FakeHttpServer server;
  server.route("/upload", Reply::json(200, "{}"));
  auto r = post_multipart(server.url("/upload"),
                          {FormPart{"model", "whisper-large", {}, {}, {}},
                           FormPart{"file", {}, file, "audio.flac", "audio/flac"}});
  // Removed before the assertions, so a failure still leaves no file behind.
  fs::remove(file);
  ASSERT_TRUE(r.ok()) << r.error();
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& body = seen[0].body;
  EXPECT_TRUE(seen[0].header("content-type").starts_with("multipart/form-data; boundary="));
  EXPECT_NE(body.find("name=\"model\"\r\n\r\nwhisper-large\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"file\"; filename=\"audio.flac\"\r\nContent-Type: audio/flac\r\n\r\n"), std::string::npos);
  // The whole file must appear in one piece inside the multipart body.
  EXPECT_NE(body.find(contents), std::string::npos);

  // A part naming a file that does not exist fails the call.
  auto missing = post_multipart(server.url("/upload"), {FormPart{"file", {}, "/nonexistent/a.flac", {}, {}}});
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace lirvane::http
