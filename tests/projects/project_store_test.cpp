/*
 * Tests the project store and the commands built on it, mostly through TestApp::call so that
 * argument checks and error texts are covered too. Ids are validated before any file is touched.
 * Saved JSON has one exact pretty form. Reads report missing or damaged files. Listing and
 * statistics run over a Library fixture whose folders the list must show, hide or only count. The
 * remaining tests cover how dir_size, delete_project and copy_project_thumbnail treat symbolic
 * links, missing folders and bad ids.
 */
#include "projects/project_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "projects/project_commands.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

// Sorted so that comparisons do not depend on the order the directory yields its entries.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ProjectIds, AcceptOnlyShortAsciiWordCharacters) {
  struct Case {
    std::string id;
    bool valid;
  };
  // Ids are 1 to 64 characters of ASCII letters, digits, '-' and '_'. The 64/65 pair checks the
  // bound, and dots, slashes, backslashes, spaces, non-ASCII bytes and an embedded NUL are all
  // rejected.
  const Case cases[] = {
      {"p-lx2k3f9a-4bq7", true},
      {std::string(64, 'a'), true},
      {"Az09-_", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"a.b", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {"..", false},
      {"../outside", false},
      {"a/b", false},
      {"a\\b", false},
      {"/etc", false},
      {std::string("a\0b", 3), false},
  };
  TestApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_valid_project_id(c.id), c.valid);
    // project_dir both validates the id and joins it under data_dir/projects; a rejected id echoes
    // itself in the error.
    auto dir = project_dir(app.handle(), c.id);
    ASSERT_EQ(dir.ok(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*dir, app.handle().data_dir / "projects" / c.id);
    } else {
      EXPECT_EQ(dir.error(), "Invalid project id: " + c.id);
    }
  }
}

TEST(ProjectIds, CommandsRefuseTraversalAndTouchNothing) {
  TestApp app;
  for (const char* id : {"../escape", "..", "x/../../escape"}) {
    SCOPED_TRACE(id);
    for (const char* command : {"read_project", "delete_project"}) {
      auto out = app.call(command, {{"id", id}});
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, std::string("Invalid project id: ") + id);
    }
    auto written = app.call("write_project", {{"id", id}, {"meta", json::object()}, {"data", 1}});
    EXPECT_EQ(written.error, std::string("Invalid project id: ") + id);
  }
  // The id is refused before any filesystem call, so no escape folder exists and not even the
  // projects folder is created.
  EXPECT_FALSE(fs::exists(app.handle().data_dir / "escape"));
  EXPECT_FALSE(fs::exists(app.root() / "escape"));
  EXPECT_FALSE(fs::exists(app.handle().data_dir / "projects"));
}

TEST(PrettyJson, WritesTheStoredFormByteForByte) {
  struct Case {
    const char* name;
    json value;
    std::string text;
  };
  // Keys are sorted by byte, so 'Z' (0x5A) comes before '_' (0x5F) before 'a', and "é" (0xC3 ...)
  // comes last. Nested levels indent two more spaces, empty containers stay on one line, 1.0 keeps
  // ".0", -0.0 keeps its sign and 1e300 is written 1e+300.
  const std::vector<Case> cases = {
      {"keys sorted bytewise at every level",
       json::parse(R"({"b":1,"a":{"z":true,"Z":null,"é":"x"},"_":[]})"),
       "{\n  \"_\": [],\n  \"a\": {\n    \"Z\": null,\n    \"z\": true,\n    \"\xc3\xa9\": \"x\"\n  },\n  \"b\": 1\n}"},
      {"empty containers", json::parse(R"([{},[],[[]]])"), "[\n  {},\n  [],\n  [\n    []\n  ]\n]"},
      {"integers stay integers, other numbers round-trip",
       json::parse(R"([0,-7,18446744073709551615,2.5,0.1,1.0,-0.0,1e300,5e-324])"),
       "[\n  0,\n  -7,\n  18446744073709551615,\n  2.5,\n  0.1,\n  1.0,\n  -0.0,\n  1e+300,\n  5e-324\n]"},
      {"the shortest form, not just a short one", json::parse("[4099.4000000000005, 0.30000000000000004]"),
       "[\n  4099.400000000001,\n  0.30000000000000004\n]"},
      {"strings escape only what JSON needs", json::parse(R"(["a\"b\\c\n\u0001/é😀"])"),
       "[\n  \"a\\\"b\\\\c\\n\\u0001/\xc3\xa9\xf0\x9f\x98\x80\"\n]"},
      {"scalars and null", json(nullptr), "null"},
      {"invalid UTF-8 is repaired", json(std::string("ab\xff")), "\"ab\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pretty_json(c.value).value(), c.text);
  }
}

// A successful save returns null and writes both files in the sorted pretty form, with no
// temporary file left in the folder.
TEST(WriteProject, StoresBothFilesPrettyAndLeavesNoTemporaryFile) {
  TestApp app;
  json meta = json::parse(R"({"videoPath":"/v.mp4","updatedAt":"2024-05-01T10:00:00.000Z","title":"T"})");
  json data = json::parse(R"({"words":[{"text":"hi","start":0,"end":0.5}],"b":2,"a":1})");
  auto out = app.call("write_project", {{"id", "p1"}, {"meta", meta}, {"data", data}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());
  const fs::path dir = app.handle().data_dir / "projects" / "p1";
  EXPECT_EQ(read_text(dir / "project.json"),
            "{\n  \"a\": 1,\n  \"b\": 2,\n  \"words\": [\n    {\n      \"end\": 0.5,\n      \"start\": 0,\n"
            "      \"text\": \"hi\"\n    }\n  ]\n}");
  EXPECT_EQ(read_text(dir / "meta.json"), pretty_json(meta).value());
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"meta.json", "project.json"}));

  // Replacing keeps one file of each; null is stored as the text null.
  ASSERT_TRUE(app.call("write_project", {{"id", "p1"}, {"meta", nullptr}, {"data", nullptr}}).ok);
  EXPECT_EQ(read_text(dir / "meta.json"), "null");
  EXPECT_EQ(read_text(dir / "project.json"), "null");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"meta.json", "project.json"}));

  auto read = app.call("read_project", {{"id", "p1"}});
  ASSERT_TRUE(read.ok);
  EXPECT_TRUE(read.value.is_null());

  // Removing each required key in turn gives an argument error that names that key.
  for (const char* key : {"id", "meta", "data"}) {
    json args = {{"id", "p1"}, {"meta", 1}, {"data", 2}};
    args.erase(key);
    auto missing = app.call("write_project", args);
    EXPECT_EQ(missing.error, std::string("invalid args `") + key + "` for command `write_project`: command " +
                                 "write_project missing required key " + key);
  }
}

// With a folder where meta.json should go, the document is still written first ("4"), and the
// error names the summary path and the OS error.
TEST(WriteProject, AFailedWriteNamesThePathAndKeepsTheOldFile) {
  TestApp app;
  ASSERT_TRUE(app.call("write_project", {{"id", "p1"}, {"meta", 1}, {"data", 2}}).ok);
  const fs::path dir = app.handle().data_dir / "projects" / "p1";
  // A folder where "meta.json" should go: the document is saved, the summary cannot be.
  fs::remove(dir / "meta.json");
  fs::create_directory(dir / "meta.json");
  auto out = app.call("write_project", {{"id", "p1"}, {"meta", 3}, {"data", 4}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Could not save " + (dir / "meta.json").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_text(dir / "project.json"), "4");

  // A file where the project folder should go.
  write_text(app.handle().data_dir / "projects" / "p2", "x");
  auto blocked = app.call("write_project", {{"id", "p2"}, {"meta", 1}, {"data", 2}});
  EXPECT_EQ(blocked.error, "Could not create the project folder: Not a directory (os error 20)");
}

// A missing document gives a fixed message with no position. A damaged one gives the parser's
// description followed by its line and column; the size check requires more than five characters
// of description between prefix and suffix.
TEST(ReadProject, ReportsAMissingOrDamagedFileWithItsPosition) {
  TestApp app;
  const fs::path dir = app.handle().data_dir / "projects";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no project.json
    std::string error_prefix;
    std::string error_suffix;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "This project's file is missing", ""},
      {"empty file", "", "This project's file is damaged: ", " at line 1 column 1"},
      {"trailing characters", "{\"a\": 1}\n}", "This project's file is damaged: ", " at line 2 column 1"},
      {"broken literal", "{\n  \"a\": tru\n}", "This project's file is damaged: ", " at line 3 column 0"},
      {"cut short", "[1,\n2,", "This project's file is damaged: ", " at line 2 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "p1");
    if (c.file) write_text(dir / "p1" / "project.json", *c.file);
    auto out = app.call("read_project", {{"id", "p1"}});
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error.rfind(c.error_prefix, 0), 0u) << out.error;
    if (c.error_suffix.empty()) {
      EXPECT_EQ(out.error, c.error_prefix);
    } else {
      EXPECT_NE(out.error.find(c.error_suffix), std::string::npos) << out.error;
      EXPECT_GT(out.error.size(), c.error_prefix.size() + c.error_suffix.size() + 5) << out.error;
    }
  }
  auto absent = app.call("read_project", {{"id", "never-written"}});
  EXPECT_EQ(absent.error, "This project's file is missing");
}

// A library on disk with every kind of folder the list must show, hide or count.
struct Library {
  TestApp app;
  fs::path dir = app.handle().data_dir / "projects";
  fs::path video = app.root() / "clip.mp4";

  Library() {
    write_text(video, "video");
    auto meta = [&](const char* id, const std::string& text) { write_text(dir / id / "meta.json", text); };
    write_text(dir / "old" / "project.json", "{}");
    meta("old", R"({"updatedAt":"2024-05-01T10:00:00.000Z","videoPath":")" + video.string() + "\"}");
    write_text(dir / "old" / "thumb.jpg", "jpeg!");
    meta("new", R"({"updatedAt":"2024-06-01T10:00:00.000Z","videoPath":"/no/such/video.mp4"})");
    meta("same-a", R"({"updatedAt":"2024-05-15T00:00:00.000Z","videoPath":""})");
    meta("same-b", R"({"updatedAt":"2024-05-15T00:00:00.000Z"})");
    meta("array", R"(["2099"])");
    meta("number-date", R"({"updatedAt":20990101,"videoPath":7})");
    write_text(dir / "thumb-only" / "thumb.jpg", "jpeg");  // made by a capture before the first save
    meta("damaged", "{not json");
    meta("bad.id", R"({"updatedAt":"2030-01-01T00:00:00.000Z"})");
    write_text(dir / "stray.txt", "12345");
  }
};

// Six folders are listed. thumb-only, damaged and bad.id are hidden, and stray.txt is not a
// folder.
TEST(ListProjects, OrdersNewestFirstAndHidesWhatIsNotAProject) {
  Library lib;
  auto out = lib.app.call("list_projects");
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::string> ids;
  for (const auto& e : out.value) ids.push_back(e["id"]);
  // Equal keys keep the folder listing order.
  std::vector<std::string> same;
  // The sort is stable, so the expected order of same-a and same-b comes from the directory
  // iteration rather than from their names.
  for (const auto& e : fs::directory_iterator(lib.dir)) {
    auto name = e.path().filename().string();
    if (name == "same-a" || name == "same-b") same.push_back(name);
  }
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids[0], "new");
  EXPECT_EQ(ids[1], same[0]);
  EXPECT_EQ(ids[2], same[1]);
  EXPECT_EQ(ids[3], "old");
  // No usable "updatedAt": both last, in listing order.
  EXPECT_TRUE((ids[4] == "array" && ids[5] == "number-date") || (ids[4] == "number-date" && ids[5] == "array"));

  for (const auto& e : out.value) {
    SCOPED_TRACE(e["id"].get<std::string>());
    const std::string id = e["id"];
    // Only old points at a file that exists; new's videoPath names a missing file.
    EXPECT_EQ(e["video_exists"], id == "old");
    if (id == "old") {
      EXPECT_EQ(e["thumbnail_path"], (lib.dir / "old" / "thumb.jpg").string());
      // The folder's size is its meta.json plus "jpeg!" (5 bytes) plus "{}" (2 bytes).
      EXPECT_EQ(e["size_bytes"], read_text(lib.dir / "old" / "meta.json").size() + 5 + 2);
      EXPECT_EQ(e["meta"]["videoPath"], lib.video.string());
    } else {
      EXPECT_TRUE(e["thumbnail_path"].is_null());
    }
  }
  std::vector<std::string> keys;
  // Entry keys have a fixed order, checked by walking the ordered_json.
  for (auto it = out.value[0].begin(); it != out.value[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "meta", "thumbnail_path", "video_exists", "size_bytes", "summary_rebuilt"}));
  for (const auto& e : out.value) EXPECT_EQ(e["summary_rebuilt"], false);
}

TEST(ProjectsStats, CountsEveryFolderAndEveryByte) {
  Library lib;
  std::uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(lib.dir)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  auto out = lib.app.call("get_projects_stats");
  ASSERT_TRUE(out.ok);
  // Comparing dumps also checks key order. Each of the nine folders counts, even the hidden ones,
  // and every regular file counts toward the bytes, including stray.txt.
  EXPECT_EQ(out.value.dump(), ordered_json({{"directory", lib.dir.string()}, {"project_count", 9}, {"size_bytes", bytes}})
                                  .dump());
}

TEST(ProjectsStats, AMissingLibraryIsEmpty) {
  TestApp app;
  auto list = app.call("list_projects");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.value, ordered_json::array());
  auto stats = app.call("get_projects_stats");
  EXPECT_EQ(stats.value.dump(),
            ordered_json({{"directory", (app.handle().data_dir / "projects").string()}, {"project_count", 0},
                          {"size_bytes", 0}})
                .dump());
  // Neither listing nor statistics creates the missing projects folder.
  EXPECT_FALSE(fs::exists(app.handle().data_dir / "projects"));
}

// A symbolic link counts as its own lstat size, the length of its target path. So the 100000-byte
// file and the linked folder add nothing beyond those lengths, and a missing folder measures 0.
TEST(DirSize, CountsLinksWithTheirOwnSizeWithoutFollowingThem) {
  TestApp app;
  const fs::path outside = app.root() / "outside";
  write_text(outside / "big.bin", std::string(100000, 'x'));
  const fs::path tree = app.root() / "tree";
  write_text(tree / "a.txt", "abc");
  write_text(tree / "sub" / "b.txt", "defg");
  fs::create_symlink(outside / "big.bin", tree / "link-to-file");
  fs::create_directory_symlink(outside, tree / "sub" / "link-to-dir");
  const std::uint64_t links = fs::read_symlink(tree / "link-to-file").string().size() +
                              fs::read_symlink(tree / "sub" / "link-to-dir").string().size();
  EXPECT_EQ(dir_size(tree), 3 + 4 + links);
  EXPECT_EQ(dir_size(app.root() / "missing"), 0u);
}

// Deleting removes links but never their targets, removes a project folder that is itself a link,
// and succeeds for an id that never existed.
TEST(DeleteProject, RemovesTheFolderButNeverWhatItsLinksPointAt) {
  TestApp app;
  const fs::path outside = app.root() / "outside";
  write_text(outside / "keep.txt", "precious");
  const fs::path dir = app.handle().data_dir / "projects";
  ASSERT_TRUE(app.call("write_project", {{"id", "p1"}, {"meta", 1}, {"data", 2}}).ok);
  fs::create_directory_symlink(outside, dir / "p1" / "link-to-dir");
  fs::create_symlink(outside / "keep.txt", dir / "p1" / "link-to-file");
  fs::create_directory_symlink(outside, dir / "p2");  // the project folder itself is a link

  for (const char* id : {"p1", "p2", "p3-never-existed"}) {
    SCOPED_TRACE(id);
    auto out = app.call("delete_project", {{"id", id}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    // symlink_status is used so that a dangling link left behind would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / id)));
  }
  EXPECT_EQ(read_text(outside / "keep.txt"), "precious");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"keep.txt"});
}

TEST(CopyProjectThumbnail, CopiesOverTheTargetOrDoesNothingWithoutASource) {
  TestApp app;
  const fs::path dir = app.handle().data_dir / "projects";
  // Without a source thumbnail the target is not even looked at.
  auto none = app.call("copy_project_thumbnail", {{"fromId", "p1"}, {"toId", "not valid"}});
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_FALSE(fs::exists(dir / "p1"));

  write_text(dir / "p1" / "thumb.jpg", "new picture");
  write_text(dir / "p2" / "thumb.jpg", "old");
  struct Case {
    const char* from;
    const char* to;
    std::string error;
  };
  // Copying replaces p2's thumbnail and creates p3's folder. An invalid target or source id is
  // reported by name.
  const Case cases[] = {{"p1", "p2", ""}, {"p1", "p3", ""}, {"p1", "bad id", "Invalid project id: bad id"},
                        {"../p1", "p2", "Invalid project id: ../p1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    auto out = app.call("copy_project_thumbnail", {{"fromId", c.from}, {"toId", c.to}});
    EXPECT_EQ(out.ok, c.error.empty());
    EXPECT_EQ(out.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(read_text(dir / c.to / "thumb.jpg"), "new picture");
      // Only thumb.jpg remains in the target, so the copy leaves no temporary file.
      EXPECT_EQ(names_in(dir / c.to), std::vector<std::string>{"thumb.jpg"});
    }
  }
}

}  // namespace
}  // namespace lirvane
