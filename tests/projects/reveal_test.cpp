// Revealing the projects folder through the desktop's default handler. The test installs its
// own handler for folders (a script that records what it was given) in private XDG folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "projects/project_commands.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

TEST(RevealProjectsDir, CreatesTheFolderAndOpensItWithTheDefaultHandler) {
  TestApp app;
  const fs::path xdg = app.root() / "xdg";
  const fs::path record = app.root() / "opened.txt";
  const fs::path script = xdg / "opener.sh";
  write_text(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".part\"\nmv \"" + record.string() +
                         ".part\" \"" + record.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  write_text(xdg / "data" / "applications" / "lirvane-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + script.string() +
                 " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
  write_text(xdg / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=lirvane-test-opener.desktop\n");
  setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (xdg / "none").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (xdg / "none").c_str(), 1);

  const fs::path projects = app.handle().data_dir / "projects";
  ASSERT_FALSE(fs::exists(projects));
  auto out = app.call("reveal_projects_dir");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());
  EXPECT_TRUE(fs::is_directory(projects));
  // The handler runs on its own; wait (up to a minute) for its record.
  for (int i = 0; i < 6000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // GIO hands a local folder to the handler as its path.
  EXPECT_EQ(read_text(record), projects.string());
}

TEST(RevealProjectsDir, NoHandlerIsReportedAsAFailureToOpen) {
  TestApp app;
  const fs::path xdg = app.root() / "empty-xdg";
  fs::create_directories(xdg);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    setenv(var, xdg.c_str(), 1);
  }
  auto out = app.call("reveal_projects_dir");
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error.rfind("Could not open the folder: ", 0), 0u) << out.error;
  EXPECT_TRUE(fs::is_directory(app.handle().data_dir / "projects"));
}

}  // namespace
}  // namespace lirvane
