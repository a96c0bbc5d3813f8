// What a save stopped half-way leaves behind, and how the store recovers: temporary files of
// dead writers are removed, a summary that cannot be read or is older than its document is
// rebuilt from the document, and a write still running is never disturbed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "projects/project_commands.h"
#include "projects/project_store.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

// 2024-05-01T10:00:00.250Z
constexpr timespec kSavedAt{1714557600, 250000000};

void set_mtime(const fs::path& path, timespec t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

timespec mtime_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mtim;
}

// Bytes of every entry below `dir` but folders, as a plain walk counts them (a link by its own
// size).
std::uint64_t bytes_below(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& name : names_in(dir)) {
    if (name.find(".part") != std::string::npos && name != "notes.part" && name != "project.json.part") {
      out.push_back(name);
    }
  }
  return out;
}

// The one listed entry of `id`, or null.
ordered_json listed(TestApp& app, const std::string& id) {
  auto out = app.call("list_projects");
  EXPECT_TRUE(out.ok) << out.error;
  for (const auto& e : out.value) {
    if (e["id"] == id) return e;
  }
  return nullptr;
}

json word(const char* text, double start) { return {{"text", text}, {"start", start}, {"end", start + 0.4}}; }

TEST(UnreadableSummary, TheProjectIsListedWithASummaryRebuiltFromItsDocument) {
  TestApp app;
  const fs::path dir = app.handle().data_dir / "projects" / "p-1";
  const fs::path video = app.root() / "my_trip--final.mp4";
  write_text(video, "video");
  const json with_media = {
      {"id", "p-1"},
      {"videoPath", video.string()},
      {"videoInfo", {{"filename", "my_trip--final.mp4"}, {"duration", 12.5}, {"width", 1080}, {"height", 1920}}},
      {"words", {word("one", 0), word("two", 1), "not a word"}},
      {"translatedWords", {word("uno", 0)}},
      {"language", "en"},
      {"style", {{"font_size", 90}}}};
  struct Case {
    const char* name;
    // none: no "meta.json"; "/": a folder in its place; "|": a FIFO; "@path": a link to path
    std::optional<std::string> meta;
    json data;
    json expected;  // the summary fields that come from the document, and the name
  };
  const Case cases[] = {
      {"no summary: the first save stopped between its two files", std::nullopt, with_media,
       {{"name", "my trip final"},
        {"videoPath", video.string()},
        {"videoFilename", "my_trip--final.mp4"},
        {"durationSeconds", 12.5},
        {"width", 1080},
        {"height", 1920},
        {"wordCount", 2},
        {"language", "en"},
        {"hasTranslation", true}}},
      {"a summary cut short", R"({"name": "Holi)", with_media, {{"name", "my trip final"}, {"wordCount", 2}}},
      {"an empty summary", "", with_media, {{"name", "my trip final"}, {"wordCount", 2}}},
      {"a folder in place of the summary", "/", with_media, {{"name", "my trip final"}, {"wordCount", 2}}},
      {"a FIFO in place of the summary", "|", with_media, {{"name", "my trip final"}, {"wordCount", 2}}},
      {"a link to a device that never ends", "@/dev/zero", with_media, {{"wordCount", 2}}},
      {"a document without media",
       std::nullopt,
       {{"id", "p-1"}, {"words", json::array()}},
       {{"name", "Untitled project"},
        {"videoPath", ""},
        {"videoFilename", ""},
        {"durationSeconds", 0},
        {"width", 0},
        {"height", 0},
        {"wordCount", 0},
        {"language", "auto"},
        {"hasTranslation", false}}},
      {"media known only by its path",
       std::nullopt,
       {{"videoPath", "/videos/Beach_day.MOV"}},
       {{"name", "Beach day"}, {"videoFilename", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    write_text(dir / "project.json", pretty_json(c.data).value());
    if (c.meta == "/") {
      fs::create_directories(dir / "meta.json");
    } else if (c.meta == "|") {
      ASSERT_EQ(::mkfifo((dir / "meta.json").c_str(), 0600), 0);
    } else if (c.meta && c.meta->starts_with('@')) {
      fs::create_symlink(c.meta->substr(1), dir / "meta.json");
    } else if (c.meta) {
      write_text(dir / "meta.json", *c.meta);
    }
    write_text(dir / "thumb.jpg", "jpeg");
    set_mtime(dir / "project.json", kSavedAt);

    ::alarm(60);  // a list waiting for a writer or reading without end never comes back
    ordered_json entry = listed(app, "p-1");
    ::alarm(0);
    ASSERT_FALSE(entry.is_null()) << "the project is hidden";
    EXPECT_EQ(entry["summary_rebuilt"], true);
    EXPECT_EQ(entry["thumbnail_path"], (dir / "thumb.jpg").string());
    EXPECT_EQ(entry["size_bytes"], bytes_below(dir));
    const ordered_json& meta = entry["meta"];
    EXPECT_EQ(meta["version"], 1);
    EXPECT_EQ(meta["id"], "p-1");
    EXPECT_EQ(meta["updatedAt"], "2024-05-01T10:00:00.250Z");
    ASSERT_TRUE(meta["createdAt"].is_string());
    EXPECT_EQ(meta["createdAt"].get<std::string>().size(), 24u);
    EXPECT_TRUE(meta["exportedAt"].is_null());
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(json(meta[key]), value) << key;
    EXPECT_EQ(entry["video_exists"], c.data.contains("videoInfo"));
  }

  // Neither file readable: not a project the list can show; still counted by the statistics.
  fs::remove_all(dir);
  write_text(dir / "project.json", "{\"words\": [");
  write_text(dir / "meta.json", "{not json");
  EXPECT_TRUE(listed(app, "p-1").is_null());
  EXPECT_EQ(app.call("get_projects_stats").value["project_count"], 1);
  // A FIFO in place of the document, no summary: hidden, and the list does not wait for it.
  fs::remove(dir / "meta.json");
  fs::remove(dir / "project.json");
  ASSERT_EQ(::mkfifo((dir / "project.json").c_str(), 0600), 0);
  ::alarm(60);
  EXPECT_TRUE(listed(app, "p-1").is_null());
  ::alarm(0);
}

// The state a save stopped between its two renames leaves: the new document beside the summary
// of the save before.
struct InterruptedSecondSave {
  TestApp app;
  fs::path dir = app.handle().data_dir / "projects" / "p-1";
  json first_meta = {{"version", 1},
                     {"id", "p-1"},
                     {"name", "Holiday"},
                     {"createdAt", "2024-04-01T08:00:00.000Z"},
                     {"updatedAt", "2024-04-02T08:00:00.000Z"},
                     {"videoPath", "/v/holiday.mp4"},
                     {"videoFilename", "holiday.mp4"},
                     {"durationSeconds", 30},
                     {"width", 1920},
                     {"height", 1080},
                     {"wordCount", 1},
                     {"language", "en"},
                     {"hasTranslation", false},
                     {"exportedAt", "2024-04-02T09:00:00.000Z"},
                     {"pinned", true}};
  json first_data = {{"id", "p-1"}, {"videoPath", "/v/holiday.mp4"}, {"words", {word("hi", 0)}}, {"language", "en"}};

  // Saves `first_data`, then `second_data` (immediately, as an autosave can), and puts the
  // first summary back with its own time.
  void save_twice(const json& second_data, const json& second_meta) {
    ASSERT_TRUE(write_project(app.handle(), "p-1", first_meta, first_data));
    const std::string old_summary = read_text(dir / "meta.json");
    const timespec old_time = mtime_of(dir / "meta.json");
    ASSERT_TRUE(write_project(app.handle(), "p-1", second_meta, second_data));
    write_text(dir / "meta.json", old_summary);
    set_mtime(dir / "meta.json", old_time);
  }
};

TEST(StaleSummary, ASummaryLeftFromTheSaveBeforeIsRebuiltKeepingNameAndTimes) {
  InterruptedSecondSave s;
  json second = s.first_data;
  second["words"] = {word("hi", 0), word("there", 1), word("friend", 2)};
  second["videoInfo"] = {{"filename", "holiday-cut.mp4"}, {"duration", 28.5}, {"width", 1080}, {"height", 1920}};
  second["videoPath"] = "/v/holiday-cut.mp4";
  json second_meta = s.first_meta;
  second_meta["wordCount"] = 3;
  s.save_twice(second, second_meta);

  ordered_json entry = listed(s.app, "p-1");
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["summary_rebuilt"], true);
  json meta = entry["meta"];
  EXPECT_EQ(meta["wordCount"], 3);
  EXPECT_EQ(meta["videoPath"], "/v/holiday-cut.mp4");
  EXPECT_EQ(meta["videoFilename"], "holiday-cut.mp4");
  EXPECT_EQ(meta["durationSeconds"], 28.5);
  EXPECT_EQ(meta["width"], 1080);
  // What only the summary knows stays; "updatedAt" is when the document was saved.
  for (const char* key : {"name", "createdAt", "exportedAt", "pinned"}) EXPECT_EQ(meta[key], s.first_meta[key]) << key;
  EXPECT_GT(meta["updatedAt"].get<std::string>(), s.first_meta["updatedAt"].get<std::string>());
  EXPECT_EQ(meta["updatedAt"].get<std::string>().size(), 24u);

  // The next save of the project makes its summary current again.
  ASSERT_TRUE(write_project(s.app.handle(), "p-1", meta, second));
  EXPECT_EQ(listed(s.app, "p-1")["summary_rebuilt"], false);
}

TEST(StaleSummary, AnOlderSummaryThatAgreesWithTheDocumentAndAFreshOneAreShownAsWritten) {
  {
    // Only the style changed in the second save: the old summary says all the document says.
    InterruptedSecondSave s;
    json second = s.first_data;
    second["style"] = {{"font_size", 80}};
    s.save_twice(second, s.first_meta);
    ordered_json entry = listed(s.app, "p-1");
    EXPECT_EQ(entry["summary_rebuilt"], false);
    EXPECT_EQ(json(entry["meta"]), s.first_meta);
    // Confirmed current, it takes the document's time, so later lists need not check it again.
    const timespec summary = mtime_of(s.dir / "meta.json"), document = mtime_of(s.dir / "project.json");
    EXPECT_EQ(std::pair(summary.tv_sec, summary.tv_nsec), std::pair(document.tv_sec, document.tv_nsec));
  }
  {
    // A complete save is shown as written, even where it does not match the document.
    TestApp app;
    json meta = {{"name", "Mine"}, {"wordCount", 99}, {"updatedAt", "2024-04-02T08:00:00.000Z"}};
    ASSERT_TRUE(write_project(app.handle(), "p-2", meta, json{{"words", json::array()}}));
    ordered_json entry = listed(app, "p-2");
    EXPECT_EQ(entry["summary_rebuilt"], false);
    EXPECT_EQ(json(entry["meta"]), meta);
  }
}

// Leftovers of writers that were stopped: the document's, the summary's, a copied thumbnail's
// and a capture's (earlier versions named those "thumb.<uuid>.part.jpg").
const char* const kLeftovers[] = {"project.json.0123456789ab.part", "meta.json.abcdef012345.part",
                                  "thumb.jpg.00aa11bb22cc.part", "thumb.jpg.9f8e7d6c5b4a.part.jpg",
                                  "thumb.3f2a7c9e-1b4d-4e8f-9a6b-2c5d8e7f1a3b.part.jpg"};
// Files that only look similar, and stay.
const char* const kKeep[] = {"notes.part", "project.json.part", "keep.0123456789ab.txt"};

void leave_debris(const fs::path& dir) {
  for (const char* name : kLeftovers) write_text(dir / name, std::string(200000, 'x'));
  for (const char* name : kKeep) write_text(dir / name, "mine");
}

TEST(LeftoverTemporaryFiles, TheNextReadOrWriteOfTheProjectRemovesThem) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    std::string_view sized;  // "project": the call reports the project's size; "library": the library's
  };
  const Case cases[] = {
      {"list", "list_projects", json::object(), "project"},
      {"statistics", "get_projects_stats", json::object(), "library"},
      {"open", "read_project", {{"id", "p-1"}}, ""},
      {"save", "write_project", {{"id", "p-1"}, {"meta", 1}, {"data", 2}}, ""},
      {"thumbnail copied in", "copy_project_thumbnail", {{"fromId", "p-0"}, {"toId", "p-1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    const fs::path base = app.handle().data_dir / "projects";
    ASSERT_TRUE(app.call("write_project", {{"id", "p-1"}, {"meta", {{"name", "A"}}}, {"data", {{"words", 1}}}}).ok);
    write_text(base / "p-0" / "thumb.jpg", "jpeg");
    leave_debris(base / "p-1");
    auto out = app.call(c.command, c.args);
    ASSERT_TRUE(out.ok) << out.error;

    EXPECT_EQ(temp_files_in(base / "p-1"), std::vector<std::string>{});
    for (const char* keep : kKeep) EXPECT_EQ(read_text(base / "p-1" / keep), "mine") << keep;
    if (c.sized == "project") {
      ASSERT_EQ(out.value.size(), 1u);
      EXPECT_EQ(out.value[0]["size_bytes"], bytes_below(base / "p-1"));
    } else if (c.sized == "library") {
      EXPECT_EQ(out.value["size_bytes"], bytes_below(base));
    }
  }
}

TEST(LeftoverTemporaryFiles, AWriterThatIsStillAtWorkKeepsItsFile) {
  TestApp app;
  const fs::path dir = app.handle().data_dir / "projects" / "p-1";
  ASSERT_TRUE(app.call("write_project", {{"id", "p-1"}, {"meta", 1}, {"data", 2}}).ok);
  const fs::path temp = dir / "project.json.0123456789ab.part";

  {
    // A writer of this process.
    auto lock = lock_project_folder(dir);
    ASSERT_TRUE(lock);
    write_text(temp, "half");
    for (const char* command : {"list_projects", "get_projects_stats"}) ASSERT_TRUE(app.call(command).ok);
    ASSERT_TRUE(app.call("read_project", {{"id", "p-1"}}).ok);
    EXPECT_EQ(read_text(temp), "half");
  }
  ASSERT_TRUE(app.call("list_projects").ok);
  EXPECT_FALSE(fs::exists(temp));

  // A writer of another process, until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto lock = lock_project_folder(dir);
    write_text(temp, "half");
    ::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_TRUE(app.call("list_projects").ok);
  EXPECT_EQ(read_text(temp), "half");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(app.call("list_projects").ok);
  EXPECT_FALSE(fs::exists(temp));
}

TEST(LeftoverTemporaryFiles, SavesRacingEachOtherAndTheListAllSucceed) {
  TestApp app;
  const AppHandle& handle = app.handle();
  ASSERT_TRUE(write_project(handle, "p-1", json::object(), json::object()));
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  auto saver = [&](int who) {
    for (int i = 0; i < 40; ++i) {
      json data = {{"who", who}, {"words", json::array({word("w", i)})}, {"padding", std::string(50000, 'p')}};
      if (!write_project(handle, "p-1", {{"who", who}}, data)) ++failures;
    }
  };
  std::thread lister([&] {
    while (writing) {
      if (!list_project_entries(handle)) ++failures;
      projects_stats(handle);
    }
  });
  std::thread a(saver, 1), b(saver, 2);
  a.join();
  b.join();
  writing = false;
  lister.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(list_project_entries(handle));
  EXPECT_EQ(names_in(handle.data_dir / "projects" / "p-1"), (std::vector<std::string>{"meta.json", "project.json"}));
}

// A process saving a large project over and over is killed at random moments, as a user's
// app can be; after each kill the project lists with a summary that matches its document,
// and nothing of the killed save stays behind.
TEST(KilledSave, LeavesNoDebrisAndASummaryThatMatchesTheDocument) {
  TestApp app;
  const AppHandle& handle = app.handle();
  const fs::path dir = handle.data_dir / "projects" / "p-1";
  std::mt19937 random(26);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 1;; ++n) {
        json words = json::array();
        for (int i = 0; i < 3000 + (n % 7) * 500; ++i) words.push_back(word("word", i));
        json data = {{"id", "p-1"}, {"words", words}};
        json meta = {{"id", "p-1"}, {"name", "Killed"}, {"wordCount", words.size()}};
        (void)write_project(handle, "p-1", meta, data);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 110));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ordered_json entry = listed(app, "p-1");
    if (!fs::exists(dir)) continue;  // killed before it made the folder
    EXPECT_EQ(temp_files_in(dir), std::vector<std::string>{});
    if (entry.is_null()) continue;  // killed before the first document was in place
    auto document = read_project(handle, "p-1");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(entry["meta"]["wordCount"], (*document)["words"].size());
    EXPECT_EQ(entry["size_bytes"], bytes_below(dir));
  }
}

}  // namespace
}  // namespace lirvane
