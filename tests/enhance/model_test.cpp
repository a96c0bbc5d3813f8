// The voice model archive download against a local server.
#include "enhance/model_archive.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/test_app.h"

namespace lirvane::enhance {
namespace {

namespace fs = std::filesystem;
using lirvane::test::FakeHttpServer;
using lirvane::test::Reply;

// The fixed seed 7 means every run serves the same 300,000 bytes, so the digest is stable.
std::string random_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class EnhanceModel : public ::testing::Test {
 protected:
  fs::path models() { return app_.handle().data_dir / "models"; }
  fs::path archive() { return models() / kModelArchiveName; }
  // The size limit 1 << 22 is 4,194,304 bytes, well above the body.
  ModelSource source(const std::string& path) { return {server_.url(path), sha256_hex(body_), 1 << 22}; }
  Result<fs::path> fetch(const ModelSource& s) {
    // Every fetch reports on the transcribe slot.
    return ensure_enhance_model(app_.handle(), {app_.handle(), "transcribe"}, s);
  }
  // Checks that every enhance-progress event is a download on the transcribe slot while collecting
  // the percents.
  std::vector<double> download_percents() {
    std::vector<double> out;
    for (const auto& e : app_.events_named("enhance-progress")) {
      EXPECT_EQ(e.payload["slot"], "transcribe");
      EXPECT_EQ(e.payload["stage"], "download");
      out.push_back(e.payload["percent"].get<double>());
    }
    return out;
  }
  std::vector<fs::path> model_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overload yields no entries, rather than throwing, when the models folder does
    // not exist yet.
    for (const auto& e : fs::directory_iterator(models(), ec)) out.push_back(e.path().filename());
    return out;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  lirvane::testing::TestApp app_;
  FakeHttpServer server_;
  std::string body_ = random_bytes(300'000);
};

TEST_F(EnhanceModel, DigestOfKnownText) {
  // Checks the digest function against a fixed expected hex digest.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(EnhanceModel, AnnouncedLengthGivesDownloadProgress) {
  Reply r = Reply::text(200, body_, "application/gzip");
  // 300,000 bytes in pieces of 16,384 with a Content-Length header, so the client knows the total
  // and can report percents.
  r.chunk_size = 16'384;
  r.framing = Reply::Framing::ContentLength;
  server_.route("/m.tar.gz", r);
  auto got = fetch(source("/m.tar.gz"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, archive());
  EXPECT_EQ(read(archive()), body_);
  EXPECT_EQ(model_files(), std::vector<fs::path>{kModelArchiveName});  // no temporary file left
  const auto pct = download_percents();
  ASSERT_FALSE(pct.empty());
  // An event only once the value rose by 2 points, so the last one is within 2 of the end;
  // where it falls depends on how the transfer's pieces arrive.
  EXPECT_GT(pct.back(), 98);
  EXPECT_LE(pct.back(), 100);
  EXPECT_GE(pct.front(), 1);
  // Consecutive events differ by at least 2 points.
  for (std::size_t i = 1; i < pct.size(); ++i) EXPECT_GE(pct[i] - pct[i - 1], 2);

  // Present now: no further request, no events.
  const std::size_t events = app_.events().size();
  auto again = fetch(source("/m.tar.gz"));
  ASSERT_TRUE(again.ok());
  // The server still saw only the first request.
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(app_.events().size(), events);
}

TEST_F(EnhanceModel, UnknownLengthDownloadsWithoutProgress) {
  Reply r = Reply::text(200, body_, "application/gzip");
  // Chunked framing announces no total, so no percent can be computed.
  r.framing = Reply::Framing::Chunked;
  r.chunk_size = 10'000;
  server_.route("/m.tar.gz", r);
  auto got = fetch(source("/m.tar.gz"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(read(archive()), body_);
  EXPECT_TRUE(download_percents().empty());
}

TEST_F(EnhanceModel, RedirectsAreFollowed) {
  // A 302 points to the real archive route.
  server_.route("/old", Reply::redirect(302, server_.url("/m.tar.gz")));
  server_.route("/m.tar.gz", Reply::text(200, body_));
  auto got = fetch(source("/old"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(read(archive()), body_);
}

TEST_F(EnhanceModel, FailedDownloadsLeaveNoArchive) {
  std::string damaged = body_;
  // Flips one bit, so the length is unchanged and only the digest differs.
  damaged[123'456] ^= 0x01;
  server_.route("/damaged", Reply::text(200, damaged));
  Reply cut = Reply::text(200, body_);
  // Sends 100,000 of an announced 300,000 bytes and then closes; the short body counts as an
  // interruption.
  cut.close_after = 100'000;
  server_.route("/cut", cut);
  // Without an announced length a closed connection looks like the end of the body.
  Reply closed = Reply::text(200, body_);
  closed.framing = Reply::Framing::CloseDelimited;
  closed.close_after = body_.size() / 2;
  server_.route("/closed", closed);
  Reply large = Reply::text(200, body_);
  // Chunked with no length, so the 1000-byte limit of the "too large" case must be enforced while
  // reading.
  large.framing = Reply::Framing::Chunked;
  server_.route("/large", large);

  struct Case {
    std::string path;
    ModelSource source;
    std::string error_start;
  } cases[] = {
      {"damaged", source("/damaged"), "The downloaded voice model is damaged. Try again."},
      {"missing", source("/missing"),
       "The voice model could not be downloaded: HTTP status client error (404 Not Found) for url (" +
           server_.url("/missing") + ")"},
      {"cut", source("/cut"), "The voice model download was interrupted: "},
      {"closed without a length", source("/closed"), "The downloaded voice model is damaged. Try again."},
      {"refused", {lirvane::test::unreachable_url("/m"), sha256_hex(body_), 1 << 22},
       "The voice model could not be downloaded: "},
      {"too large", {server_.url("/large"), sha256_hex(body_), 1000},
       "The voice model could not be downloaded: the archive is larger than 1000 bytes"},
      {"no digest", {server_.url("/damaged"), "", 1 << 22}, "The voice model could not be downloaded: no digest"},
  };
  // Every failure leaves the models folder empty, with no partial or temporary file.
  for (const auto& c : cases) {
    auto got = fetch(c.source);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << c.path << ": " << got.error();
    EXPECT_TRUE(model_files().empty()) << c.path;
  }
}

TEST_F(EnhanceModel, ConcurrentCallersShareOneRequest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived{0};
  // Counts arrivals and holds each request until released, keeping the first download open while
  // the second caller starts.
  FakeHttpServer slow([&](const lirvane::test::RecordedRequest&) {
    ++arrived;
    released.wait();
    return Reply::text(200, body_);
  });
  const ModelSource s{slow.url("/m.tar.gz"), sha256_hex(body_), 1 << 22};
  auto first = std::async(std::launch::async, [&] { return fetch(s); });
  while (arrived.load() == 0) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return fetch(s); });
  // Give the second caller the chance to reach the download; either way it must not send.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, *b);
  // Both callers got the same path from a single request.
  EXPECT_EQ(slow.request_count(), 1u);
  EXPECT_EQ(read(archive()), body_);
}

}  // namespace
}  // namespace lirvane::enhance
