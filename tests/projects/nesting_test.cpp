// Project files nested far deeper than any real document: reading one is a clean error, the
// library still lists, and the writer neither recurses nor grows without bound.
#include <gtest/gtest.h>

#include "projects/project_commands.h"
#include "projects/project_store.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;
using testing::write_text;

std::string nested_text(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `levels` arrays, one inside the other, around `inner`; built by moving, never copied.
json nested_value(std::size_t levels, json inner = json::array()) {
  json v = std::move(inner);
  for (std::size_t i = 1; i < levels; ++i) v = json::array({std::move(v)});
  return v;
}

TEST(DeepProjectFiles, ReadingIsACleanErrorAndTheLibraryStillLists) {
  TestApp app;
  const fs::path dir = app.handle().data_dir / "projects";
  write_text(dir / "deep" / "project.json", nested_text(100000));
  write_text(dir / "deep" / "meta.json", R"({"updatedAt":"2024-05-01T10:00:00.000Z","x":)" + nested_text(100000) + "}");
  write_text(dir / "good" / "meta.json", R"({"updatedAt":"2024-05-01T10:00:00.000Z"})");
  write_text(dir / "good" / "project.json", "{}");

  auto read = app.call("read_project", {{"id", "deep"}});
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, "This project's file is damaged: nested more than 256 levels deep");

  auto listed = app.call("list_projects");
  ASSERT_TRUE(listed.ok) << listed.error;
  bool good = false;
  for (const auto& entry : listed.value) {
    if (entry["id"] == "good") good = true;
    EXPECT_LE(write_json(entry["meta"]).size(), 1000u) << "no deep summary is handed to the page";
  }
  EXPECT_TRUE(good);
  EXPECT_TRUE(app.call("read_project", {{"id", "good"}}).ok);
}

TEST(DeepProjectFiles, TheWriterTakesWhatTheReaderTakesAndNoMore) {
  auto at_limit = pretty_json(nested_value(kJsonMaxDepth));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(parse_json(*at_limit), nested_value(kJsonMaxDepth));
  for (json deeper : {nested_value(kJsonMaxDepth + 1), nested_value(50000),
                      json{{"a", nested_value(kJsonMaxDepth, json::object())}}}) {
    auto text = pretty_json(deeper);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "nested more than 256 levels deep");
  }

  TestApp app;
  auto out = app.call("write_project", {{"id", "p1"}, {"meta", json::object()}, {"data", nested_value(kJsonMaxDepth + 1)}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "This project cannot be saved: it is nested more than 256 levels deep.");
  EXPECT_FALSE(fs::exists(app.handle().data_dir / "projects" / "p1"));
}

TEST(DeepProjectFiles, PrettyTextStaysWithinAFixedMultipleOfTheRequest) {
  // The worst a request can do: 100 KB of leaves at the deepest level, each on a line of its
  // own indented by two spaces per level.
  json leaves = json::array();
  for (int i = 0; i < 50000; ++i) leaves.push_back(0);
  const json value = nested_value(kJsonMaxDepth, std::move(leaves));
  const std::size_t compact = write_json(value).size();
  auto text = pretty_json(value);
  ASSERT_TRUE(text) << text.error();
  EXPECT_LE(text->size(), compact * (2 * kJsonMaxDepth + 4));
  EXPECT_LE(text->size(), 30u << 20) << "a 100 KB request writes at most 30 MB";
}

}  // namespace
}  // namespace lirvane
