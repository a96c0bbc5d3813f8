/*
 * Tests the model catalogue, lookup, deletion and download functions directly, against a scratch
 * application tree and a fake HTTP server. Harness gives each test fresh data, cache and resource
 * folders and collects model-download-progress events under a mutex, since one test downloads from
 * a second thread. RepositoryAt points the repository variable at a server for one scope and
 * unsets it afterwards. Catalogue rows depend on which folders hold a file, and the user folder
 * takes precedence. A download must install only a whole model and must never leave the .tmp file
 * behind, whether it succeeds or fails.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/fake_http_server.h"
#include "whisper/models.h"

namespace lirvane::whisper {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using test::Reply;
using whisper_test::Scratch;

// An application handle over a scratch folder that records emitted events.
struct Harness {
  // Declared first, so the scratch folder exists before app's paths are set and is removed only
  // after every other member is destroyed.
  Scratch root;
  std::mutex mutex;
  std::vector<nlohmann::ordered_json> events;
  AppHandle app;
  Harness() {
    app.data_dir = root.path() / "data";
    app.cache_dir = root.path() / "cache";
    app.resource_dir = root.path() / "exe";
    // The callback captures this, so a Harness must stay where it was built; its mutex and Scratch
    // already forbid copying it. Only download progress events are kept.
    app.emit = [this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex);
      if (name == "model-download-progress") events.push_back(payload);
    };
  }
  fs::path user() const { return app.data_dir / "models"; }
  fs::path resources() const { return app.resource_dir / "binaries" / "models"; }
  // Creates the parent folders, so a file can be placed anywhere, even where a folder is expected,
  // as FolderFailures does.
  static void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

struct RepositoryAt {
  explicit RepositoryAt(const std::string& url) { setenv("LIRVANE_WHISPER_REPOSITORY_URL", url.c_str(), 1); }
  ~RepositoryAt() { unsetenv("LIRVANE_WHISPER_REPOSITORY_URL"); }
};

TEST(WhisperModels, CatalogueOverFolderStates) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, size_t>> user_files;      // file name, size
    std::vector<std::pair<std::string, size_t>> resource_files;
    // per catalogue row: size reported, or -1 when not installed
    std::array<long, 6> expected;
  } cases[] = {
      {"fresh installation", {}, {}, {-1, -1, -1, -1, -1, -1}},
      {"user model", {{"ggml-base.bin", 11}}, {}, {-1, 11, -1, -1, -1, -1}},
      {"both folders: the user copy wins", {{"ggml-tiny.bin", 3}}, {{"ggml-tiny.bin", 9}}, {3, -1, -1, -1, -1, -1}},
      {"resource only", {}, {{"ggml-large-v3.bin", 7}}, {-1, -1, -1, -1, -1, 7}},
      {"partial download and unknown names are not rows",
       {{"ggml-small.tmp", 5}, {"ggml-custom.bin", 5}},
       {},
       {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    Harness h;
    // Files hold n 'x' bytes, so the reported size tells the user copy (3) apart from the resource
    // copy (9).
    for (const auto& [f, n] : c.user_files) Harness::write(h.user() / f, std::string(n, 'x'));
    for (const auto& [f, n] : c.resource_files) Harness::write(h.resources() / f, std::string(n, 'x'));
    auto rows = get_installed_models(h.app);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 6u);
    EXPECT_TRUE(fs::is_directory(h.user())) << "the models folder is created";
    for (size_t i = 0; i < 6; ++i) {
      const auto& r = (*rows)[i];
      EXPECT_EQ(r.name, kModelCatalogue[i].name);
      EXPECT_EQ(r.display_name, kModelCatalogue[i].display_name);
      EXPECT_EQ(r.size_mb, kModelCatalogue[i].size_mb);
      // The address is built from repository_url() when the test runs, so it follows whatever
      // value the variable has then.
      EXPECT_EQ(r.download_url, repository_url() + "/resolve/main/ggml-" + r.name + ".bin");
      EXPECT_EQ(r.is_installed, c.expected[i] >= 0) << c.name << " " << r.name;
      if (c.expected[i] >= 0)
        EXPECT_EQ(r.file_size_bytes, static_cast<std::uint64_t>(c.expected[i])) << c.name << " " << r.name;
      else
        EXPECT_FALSE(r.file_size_bytes) << c.name;
    }
  }
}

TEST(WhisperModels, LookupAndDeletion) {
  Harness h;
  Harness::write(h.user() / "ggml-custom.bin", "c");
  Harness::write(h.user() / "ggml-tiny.bin", "u");
  Harness::write(h.resources() / "ggml-tiny.bin", "r");
  Harness::write(h.resources() / "ggml-base.bin", "r");
  // A file one level above the models folder, used to show that names containing ".." cannot reach
  // it.
  Harness::write(h.root.path() / "data" / "ggml-escape.bin", "outside");

  EXPECT_EQ(*model_path(h.app, "tiny"), h.user() / "ggml-tiny.bin");
  EXPECT_EQ(*model_path(h.app, "base"), h.resources() / "ggml-base.bin");
  // "custom" is not in the catalogue, yet it is found because its file exists in the user folder.
  EXPECT_EQ(*model_path(h.app, "custom"), h.user() / "ggml-custom.bin");
  // The last name is six bytes long with an embedded NUL, so it must not be treated as "tiny",
  // which exists; the error text keeps the full name.
  for (const std::string& name : std::vector<std::string>{"small", "../ggml-escape", "", std::string("tiny\0x", 6)}) {
    auto r = model_path(h.app, name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Model " + name + " not found. Please download it first.");
  }

  EXPECT_EQ(*delete_whisper_model(h.app, "custom"), "Model custom deleted successfully");
  EXPECT_FALSE(fs::exists(h.user() / "ggml-custom.bin"));
  // Deletion acts on the user folder alone: base exists only among the resources, custom was just
  // deleted, and path-like names never match a file.
  for (const std::string name : {"base", "custom", "../ggml-escape", "/etc/passwd"}) {
    auto r = delete_whisper_model(h.app, name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Model " + name + " is not installed");
  }
  EXPECT_TRUE(fs::exists(h.resources() / "ggml-base.bin")) << "resource folder never touched";
  EXPECT_TRUE(fs::exists(h.root.path() / "data" / "ggml-escape.bin"));
  EXPECT_EQ(*get_models_directory(h.app), h.user().string());
}

TEST(WhisperModels, FolderFailures) {
  // A handle with an empty data directory makes listing fail with this prefix.
  AppHandle none;
  auto r = get_installed_models(none);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to get app data directory: "));
  Harness h;
  // A plain file where the data folder should be makes creating the models folder under it fail
  // with the system's "Not a directory" error.
  Harness::write(h.app.data_dir, "a file where the folder should be");
  auto blocked = get_models_directory(h.app);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Failed to create models directory: Not a directory (os error 20)");
}

// The magic followed by a repeating 23-letter pattern. For n = 6 the letters come from sizes 4 and
// 5, giving "lmggef". Only the magic is valid.
std::string model_bytes(size_t n) {
  std::string s = "lmgg";
  s.reserve(n);
  while (s.size() < n) s += static_cast<char>('a' + s.size() % 23);
  return s;
}

// A model body that stops arriving after `after` bytes, keeping the connection open.
Reply stalled_model(size_t after) {
  Reply r;
  r.body = model_bytes(100000);
  r.stall_after = after;
  return r;
}

// The generated model with one hyper-parameter changed: whole, but not a model the engine runs.
std::string with_file_type(std::string bytes, std::int32_t ftype) {
  // Offset 4 + 10 * 4 = 44 is the file-type hyper-parameter, the same field model_file_test
  // alters.
  std::memcpy(bytes.data() + 4 + 10 * 4, &ftype, 4);
  return bytes;
}

TEST(WhisperDownload, ServerBehaviours) {
  // A valid model much smaller than the catalogue's tiny one, and one of the real size.
  const std::string small = whisper_test::slurp(whisper_test::kTinyModel);
  const std::string full = whisper_test::slurp(whisper_test::kFullSizeModel);
  // The cases that announce no length serve full, which this assertion keeps above the size floor
  // of the catalogue's first model.
  ASSERT_GT(full.size(), least_model_bytes(kModelCatalogue[0]));
  const std::string path = "/resolve/main/ggml-tiny.bin";
  auto serve = [](const std::string& body, auto change) {
    Reply r;
    r.body = body;
    change(r);
    return r;
  };
  auto as_is = [](Reply&) {};
  auto no_length = [](Reply& r) { r.framing = Reply::Framing::CloseDelimited; };
  struct Case {
    const char* name;
    Reply reply;
    std::string result;         // "" for success; "URL" stands for the download address
    const std::string* served;  // the model served, which a success installs
    bool events;                // progress events sent at all
    std::uint64_t total;
  } cases[] = {
      {"announced length", serve(small, as_is), "", &small, true, small.size()},
      {"chunked, no length", serve(full, [](Reply& r) { r.framing = Reply::Framing::Chunked; r.chunk_size = 1 << 20; }),
       "", &full, true, 0},
      {"no length, closed halfway", serve(full, [&](Reply& r) { no_length(r); r.close_after = full.size() / 2; }),
       "Download error: received " + std::to_string(full.size() / 2) + " bytes, the model is about 75 MB", &full, true, 0},
      {"no length, closed near the end", serve(full, [&](Reply& r) { no_length(r); r.close_after = full.size() - 1000; }),
       "Download error: the downloaded file is not a whole Whisper model: the file ends inside the data of tensor "
       "'decoder.blocks.3.mlp.2.bias'",
       &full, true, 0},
      {"a whole file the engine cannot run", serve(with_file_type(small, 4), as_is),
       "Download error: the downloaded file is not a whole Whisper model: the file type 4 is unknown", &small, true,
       small.size()},
      {"404", Reply::text(404, "no such file"), "Download failed with status: 404 Not Found", nullptr, false, 0},
      {"cut connection", serve(small, [&](Reply& r) { r.close_after = kProgressStep + 10; }),
       "Download error: error reading response body for url (URL)", &small, true, small.size()},
      {"redirect", Reply::redirect(302, "/cdn/tiny"), "", &small, true, small.size()},
      {"not a model", Reply::text(200, "<html>sign in</html>"), "Download error: the file is not a ggml model", nullptr,
       false, 0},
      {"shorter than announced", serve(small, [&](Reply& r) { r.body = "lmg"; r.announced_length = 3; }),
       "Download error: the file is not a ggml model", nullptr, false, 0},
  };
  // Each case gets a fresh harness and server. /cdn/tiny always serves small, so the redirect case
  // has a target and installs small.
  for (auto& c : cases) {
    Harness h;
    FakeHttpServer server;
    server.route(path, c.reply);
    server.route("/cdn/tiny", serve(small, as_is));
    RepositoryAt at(server.url());
    auto r = download_whisper_model(h.app, "tiny");
    std::string expected = c.result;
    // The "URL" placeholder becomes the server's address for the requested path, matching the
    // client's error text.
    if (auto u = expected.find("URL"); u != std::string::npos) expected.replace(u, 3, server.url(path));
    const bool installed = c.result.empty();
    if (installed) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, "Model tiny downloaded successfully");
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), expected) << c.name;
    }
    // Only successful cases may leave the model file, and its bytes must equal the served body
    // exactly.
    EXPECT_EQ(fs::exists(h.user() / "ggml-tiny.bin"), installed) << c.name << ": nothing is installed on a failure";
    if (installed) {
      EXPECT_TRUE(whisper_test::slurp(h.user() / "ggml-tiny.bin") == *c.served) << c.name;
    }
    EXPECT_FALSE(fs::exists(h.user() / "ggml-tiny.tmp")) << c.name << ": temporary file left";
    // Events: growing byte counts at least 512 KiB apart (the last one may close a shorter
    // stretch at the end of a body received whole), progress as whole percent of the total.
    std::vector<std::uint64_t> seen;
    for (const auto& e : h.events) {
      seen.push_back(e["downloaded"].get<std::uint64_t>());
      EXPECT_EQ(e["model"], "tiny");
      EXPECT_EQ(e["total"].get<std::uint64_t>(), c.total) << c.name;
      // Percent is integer division: 600000 of 1200000 bytes gives 50. When no total is known (0),
      // progress must be 0.
      const auto expected_percent = c.total ? e["downloaded"].get<std::uint64_t>() * 100 / c.total : 0;
      EXPECT_EQ(e["progress"].get<std::uint64_t>(), expected_percent) << c.name;
      EXPECT_EQ(e.begin().key(), "downloaded") << "members in their fixed order";
    }
    ASSERT_EQ(seen.empty(), !c.events) << c.name;
    for (size_t i = 0; i < seen.size(); ++i) {
      const std::uint64_t before = i ? seen[i - 1] : 0;
      const bool closing = i + 1 == seen.size();
      // Every step except the last must grow by at least kProgressStep; the last needs to grow by
      // only 1.
      EXPECT_GE(seen[i] - before, closing ? 1 : kProgressStep) << c.name << " event " << i;
    }
    if (installed) {
      // On success the final event reports the whole body size, so the last stretch is always
      // announced.
      EXPECT_EQ(seen.back(), c.served->size()) << c.name;
    }
  }
}

TEST(WhisperDownload, RefusalsMakeNoRequest) {
  Harness h;
  FakeHttpServer server;
  RepositoryAt at(server.url());
  Harness::write(h.user() / "ggml-base.bin", "lmgg");
  Harness::write(h.user() / "ggml-custom.bin", "lmgg");
  Harness::write(h.resources() / "ggml-small.bin", "lmgg");
  const std::pair<std::string, std::string> cases[] = {
      {"base", "Model base is already installed"},
      {"custom", "Model custom is already installed"},
      {"Tiny", "Unknown model: Tiny"},
      {"../base", "Unknown model: ../base"},
      {"", "Unknown model: "},
  };
  for (const auto& [name, text] : cases) {
    auto r = download_whisper_model(h.app, name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), text);
  }
  // No refusal reached the server: an existing user file counts as installed even outside the
  // catalogue, names are case-sensitive, and path-like names are unknown.
  EXPECT_EQ(server.request_count(), 0u);
  // A model present only among the resources is still downloaded into the user folder.
  Reply ok;
  ok.body = whisper_test::slurp(whisper_test::kTinyModel);
  server.route("/resolve/main/ggml-small.bin", ok);
  EXPECT_TRUE(download_whisper_model(h.app, "small").ok());
  EXPECT_TRUE(fs::exists(h.user() / "ggml-small.bin"));
}

TEST(WhisperDownload, FailuresToReachOrStall) {
  {
    Harness h;
    RepositoryAt at(test::unreachable_url());
    auto r = download_whisper_model(h.app, "tiny");
    ASSERT_FALSE(r.ok());
    // The error embeds download_url("tiny"), which at this point is built from the unreachable
    // address.
    EXPECT_EQ(r.error(), "Download failed: error sending request for url (" + download_url("tiny") + ")");
  }
  {
    // A body that stops arriving ends by the low-speed limit (shortened here, yet long enough
    // for the head to arrive first on a busy machine).
    Harness h;
    FakeHttpServer server;
    server.route("/resolve/main/ggml-tiny.bin", stalled_model(5000));
    RepositoryAt at(server.url());
    DownloadLimits quick;
    // Shortened from the default so the stalled body fails within seconds.
    quick.low_speed_seconds = 3;
    auto r = download_whisper_model(h.app, "tiny", quick);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Download error: ")) << r.error();
    EXPECT_FALSE(fs::exists(h.user() / "ggml-tiny.tmp"));
  }
}

TEST(WhisperDownload, SecondDownloadOfTheSameModelIsRefused) {
  Harness h;
  FakeHttpServer server;
  server.route("/resolve/main/ggml-tiny.bin", stalled_model(10));
  RepositoryAt at(server.url());
  // The first download keeps the usual limits: it must still be running when the second asks
  // (server.stop() below ends its stalled transfer).
  std::thread first([&] { (void)download_whisper_model(h.app, "tiny"); });
  while (server.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = download_whisper_model(h.app, "tiny");
  // Stopping the server ends the first call's stalled transfer, so join returns instead of waiting
  // for the low-speed limit.
  server.stop();
  first.join();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Model tiny is already downloading");
}

}  // namespace
}  // namespace lirvane::whisper
