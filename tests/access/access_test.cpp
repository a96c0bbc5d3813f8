// The allow-list, the picked-path scope, links, filters and drops of the desktop layer.
#include <gtest/gtest.h>

#include <fstream>

#include "config/permissions.h"
#include "host/access.h"
#include "host/framework.h"
#include "support/test_app.h"

namespace lirvane::host {
namespace {

namespace fs = std::filesystem;

// The UI permission set is matched exactly: other case, a trailing space or an unlisted command is
// refused, and so is any call from a window other than "main" or from a remote document.
TEST(AllowList, HoldsTheGrantedKeysAndRefusesTheRest) {
  const auto& p = config::ui_permissions();
  // Pins the size of the grant list, so any grant added or removed shows up here.
  EXPECT_EQ(p.allowed.size(), 120u);
  struct Case {
    std::string key;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:dialog|open", true},     {"plugin:dialog|save", true},       {"plugin:fs|write_text_file", true},
      {"plugin:fs|stat", true},         {"plugin:shell|open", true},        {"plugin:app|version", true},
      {"plugin:event|listen", true},    {"plugin:window|title", true},      {"plugin:window|set_size", false},
      {"plugin:fs|size", false},        {"plugin:shell|execute", false},    {"plugin:Dialog|open", false},
      {"plugin:dialog|open ", false},   {"get_video_info", false},
  };
  for (const auto& c : cases) {
    auto r = config::check_command(p, c.key, "main", true);
    EXPECT_EQ(r.ok(), c.allowed) << c.key;
    if (!c.allowed) {
      // A refusal carries this exact text, which is the same for any refused key.
      EXPECT_EQ(r.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
  // The window label is the third argument; only "main" is granted.
  EXPECT_FALSE(config::check_command(p, "plugin:dialog|open", "other", true)) << "another window";
  // The last argument marks a local document; false stands for a remote one.
  EXPECT_FALSE(config::check_command(p, "plugin:dialog|open", "main", false)) << "a remote document";
}

// add_file grants one file and add_folder the folder and everything below it. Paths are normalised
// before the check, and a refusal echoes the path as it was given.
TEST(PickedPaths, AllowOnlyWhatTheUserPicked) {
  PickedPaths picked;
  picked.add_file("/home/me/out/subs.srt");
  picked.add_folder("/home/me/batch/");
  struct Case {
    std::string path;
    std::string normal;  // empty: refused
  };
  // "./" is removed; a ".." that leaves the folder is refused, a sibling that only shares the
  // prefix "batch" is refused, and relative and empty paths are refused.
  const std::vector<Case> cases = {
      {"/home/me/out/subs.srt", "/home/me/out/subs.srt"},
      {"/home/me/out/./subs.srt", "/home/me/out/subs.srt"},
      {"/home/me/out/other.srt", ""},
      {"/home/me/batch", "/home/me/batch"},
      {"/home/me/batch/a/b.mp4", "/home/me/batch/a/b.mp4"},
      {"/home/me/batch/../.bashrc", ""},
      {"/home/me/batch/a/../../batch2/x", ""},
      {"/home/me/batch2/x", ""},
      {"relative/subs.srt", ""},
      {"", ""},
      // The system would see only "/home/me/batch/a.srt": a path with a NUL is no path.
      {std::string("/home/me/batch/a.srt\0.txt", 25), ""},
  };
  for (const auto& c : cases) {
    // On success check returns the normalised path, which is what callers then use.
    auto r = picked.check(c.path);
    if (c.normal.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), "forbidden path: " + c.path);
    } else {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(r->string(), c.normal);
    }
  }
}

// Only http(s), mailto and tel addresses with a real target open; a bare scheme, a one-letter host
// or any other scheme is refused.
TEST(Links, OpenOnlyWebMailAndPhoneAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://console.groq.com/keys", true}, {"http://example.org", true}, {"mailto:help@example.org", true},
      {"tel:123456", true},                     {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"https://", false},                      {"https://a", false},          {"ftp://host/file", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_link(url), ok) << url;
}

// navigation_verdict(uri, new_window, clicked) decides whether the view loads an address, refuses
// it or hands it to the system's handler.
TEST(Links, TheViewLoadsOnlyItsOwnDocumentsAndSendsClickedLinksOutThroughThePattern) {
  using V = NavigationVerdict;
  struct Case {
    std::string uri;
    bool new_window;
    bool click;
    V verdict;
  } cases[] = {
      {"lirvane://localhost/index.html", false, false, V::load},
      {"lirvane://localhost/index.html#/editor", false, true, V::load},
      {"about:blank", false, false, V::load},
      // The view never opens a window, not even for its own documents.
      {"lirvane://localhost/index.html", true, true, V::refuse},
      {"about:blank", true, true, V::refuse},
      {"lirvane://localhost.evil/", false, true, V::refuse},
      // Clicked web, mail and phone links go to the system's handler, in place or in a new window.
      {"https://console.groq.com/keys", false, true, V::open_outside},
      {"https://console.groq.com/keys", true, true, V::open_outside},
      {"mailto:help@example.org", true, true, V::open_outside},
      {"tel:123456", false, true, V::open_outside},
      {"https://host/a;rm -rf ~/$(id)", true, true, V::open_outside},
      // The same addresses set by a script open nothing.
      {"https://console.groq.com/keys", false, false, V::refuse},
      {"https://console.groq.com/keys", true, false, V::refuse},
      // Addresses outside the pattern are refused even when clicked; a prefix is not enough.
      {"https://", true, true, V::refuse},
      {"https://a", false, true, V::refuse},
      {"https://-x.example", true, true, V::refuse},
      {"mailto:", false, true, V::refuse},
      {"tel:+", true, true, V::refuse},
      {"HTTPS://example.org", true, true, V::refuse},
      {"file:///etc/passwd", false, true, V::refuse},
      {"javascript:alert(1)", true, true, V::refuse},
      {"data:text/html,<b>x</b>", false, true, V::refuse},
      {"http://127.0.0.1:4321/secret/%2Fhome%2Fclip.mp4", false, false, V::refuse},
      {"", false, true, V::refuse},
  };
  // Each case prints its address and flags on failure, so a mismatch names the case.
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.new_window, c.click), c.verdict)
        << c.uri << (c.new_window ? " (new window)" : "") << (c.click ? " (clicked)" : "");
  }
}

// Each letter becomes a bracket of both cases, dots and digits stay as they are, and "*" is
// bracketed so it matches itself only.
TEST(DialogFilters, MatchExtensionsInAnyCase) {
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("MOV"), "*.[mM][oO][vV]");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern("a*"), "*.[aA][*]");
}

// Comment lines and blank lines are skipped, CRLF ends lines, and escapes are decoded, including
// UTF-8 ones.
TEST(Drops, ReadTheLocalPathsOfAUriList) {
  const std::string list =
      "# dropped from the file manager\r\n"
      "file:///home/me/My%20Videos/clip%231.mp4\r\n"
      "file://localhost/tmp/a.wav\r\n"
      "\r\n"
      "https://example.org/x.mp4\r\n"
      "file://otherhost/share/y.mp4\r\n"
      "file:///bad%2\r\n"
      "file:///home/me/%C3%A9t%C3%A9.mov";
  // Only file addresses with an empty or "localhost" host survive; the web address, the other host
  // and the broken escape "%2" are dropped.
  EXPECT_EQ(parse_uri_list(list),
            (std::vector<std::string>{"/home/me/My Videos/clip#1.mp4", "/tmp/a.wav", "/home/me/été.mov"}));
  EXPECT_TRUE(parse_uri_list("").empty());
}

// Wires DesktopServices to canned dialog answers and records opened addresses. The dialogs call
// done at once, so call can read the answer right after handle_framework_call returns.
struct FakeDesktop {
  PickedPaths picked;
  DesktopServices services;
  std::optional<std::vector<std::string>> next_open;
  // nullopt in either answer plays a cancelled dialog.
  std::optional<std::string> next_save;
  std::vector<std::string> opened;
  DialogOptions last_options;

  explicit FakeDesktop(fs::path home) {
    services.version = "0.2.0";
    services.home = std::move(home);
    services.picked = &picked;
    services.open_dialog = [this](const DialogOptions& o, auto done) {
      last_options = o;
      done(next_open);
    };
    services.save_dialog = [this](const DialogOptions& o, auto done) {
      last_options = o;
      done(next_save);
    };
    services.open_url = [this](const std::string& url) -> Result<void> {
      opened.push_back(url);
      return {};
    };
  }

  // Wraps the callback interface: the answer is captured by reference, and a missing answer fails
  // the test and becomes "no answer".
  Result<ordered_json> call(const std::string& name, const json& args = json::object()) {
    std::optional<Result<ordered_json>> out;
    handle_framework_call(services, name, args, [&](Result<ordered_json> r) { out = std::move(r); });
    EXPECT_TRUE(out.has_value()) << name << " was not answered";
    return out ? std::move(*out) : Result<ordered_json>(fail("no answer"));
  }
};

// The fake's home folder is the temporary folder itself, so existence checks inside it are allowed
// while writes still need a pick.
TEST(FrameworkCommands, DialogsGrantWritesOnThePickedPathsOnly) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path());
  const fs::path picked = dir.path() / "subs.srt";
  const fs::path other = dir.path() / "other.srt";

  // A cancelled save answers null and grants nothing, even with a defaultPath naming the file.
  desk.next_save = std::nullopt;
  auto closed = desk.call("plugin:dialog|save", {{"options", {{"defaultPath", picked.string()}}}});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->is_null());
  EXPECT_FALSE(desk.call("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", "x"}}));

  desk.next_save = picked.string();
  // A save that returns a path grants writing that exact path.
  EXPECT_EQ(*desk.call("plugin:dialog|save", json::object()), picked.string());
  auto written = desk.call("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", "1\n00:00 --> 00:01\nHi\n"}});
  ASSERT_TRUE(written) << written.error();
  std::ifstream in(picked);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1\n00:00 --> 00:01\nHi\n");

  // A second file in the same folder stays refused and is not created.
  auto refused = desk.call("plugin:fs|write_text_file", {{"path", other.string()}, {"contents", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "forbidden path: " + other.string());
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(*desk.call("plugin:fs|exists", {{"path", picked.string()}}), true);
  EXPECT_EQ(*desk.call("plugin:fs|exists", {{"path", other.string()}}), false) << "inside the home folder";
  // Outside both the home folder and the picks, even an existence check is refused.
  EXPECT_FALSE(desk.call("plugin:fs|exists", {{"path", "/etc/passwd"}})) << "outside home and not picked";
}

TEST(FrameworkCommands, TheNameBesideASaveTargetMayBeTestedButNotWritten) {
  // The export adds its extension to the picked name and asks before replacing that file: the
  // question needs an existence answer outside the home folder too.
  testing::TempDir dir;
  // Home is a subfolder here, so "drive" lies outside it and only the save pick can allow checks
  // there.
  FakeDesktop desk(dir.path() / "home");
  const fs::path drive = dir.path() / "drive";
  fs::create_directories(drive / "deeper");
  { std::ofstream(drive / "talk.mp4") << "an earlier export"; }
  desk.next_save = (drive / "talk").string();
  ASSERT_TRUE(desk.call("plugin:dialog|save", json::object()));
  struct Case {
    fs::path path;
    std::optional<bool> exists;  // none: refused
  };
  // Names beside the save target may be tested, whether present or not; a deeper folder, a ".."
  // escape and the parent folder stay refused.
  const Case cases[] = {
      {drive / "talk", false},
      {drive / "talk.mp4", true},
      {drive / "talk_2.mp4", false},
      {drive / "deeper" / "talk.mp4", std::nullopt},
      {drive / "deeper" / ".." / ".." / "drive2" / "x", std::nullopt},
      {drive.parent_path() / "talk.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = desk.call("plugin:fs|exists", {{"path", c.path.string()}});
    if (!c.exists) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), "forbidden path: " + c.path.string());
    } else {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(*r, *c.exists) << c.path;
    }
  }
  // The existence right does not extend to writing: the earlier export beside the target stays
  // refused.
  EXPECT_FALSE(desk.call("plugin:fs|write_text_file", {{"path", (drive / "talk.mp4").string()}, {"contents", "x"}}))
      << "a save target gives no right to write beside it";
}

// Picking a source file allows creating new subtitle and transcript files in its own folder, never
// replacing one.
TEST(FrameworkCommands, BesideAPickedSourceOnlyNewTextFilesAreWritten) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path() / "home");
  const fs::path clips = dir.path() / "clips";
  fs::create_directories(clips / "deeper");
  { std::ofstream(clips / "taken.srt") << "old"; }
  desk.next_open = std::vector<std::string>{(clips / "talk.mp4").string()};
  ASSERT_TRUE(desk.call("plugin:dialog|open", json::object()));

  struct Case {
    fs::path path;
    bool written;
  };
  // The extension test ignores case, as ".VTT" shows.
  const Case cases[] = {
      {clips / "talk_subtitled.srt", true},       {clips / "talk_subtitled_transcript.txt", true},
      {clips / "talk.VTT", true},                 {clips / "talk.ass", true},
      {clips / "taken.srt", false},               // never replaces a file beside the source
      {clips / "talk.sh", false},                 // only subtitle and transcript files
      {clips / "deeper" / "talk.srt", false},     // only the source's own folder
      {clips / "deeper" / ".." / ".." / "x.srt", false},
      {dir.path() / "talk.srt", false},
  };
  for (const auto& c : cases) {
    auto written = desk.call("plugin:fs|write_text_file", {{"path", c.path.string()}, {"contents", "1"}});
    EXPECT_EQ(static_cast<bool>(written), c.written) << c.path;
    if (!written) EXPECT_EQ(written.error(), "forbidden path: " + c.path.string());
  }
  // The refused write left the existing file untouched.
  std::ifstream kept(clips / "taken.srt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old");

  // Existence beside the source may be asked (output names are numbered by it); elsewhere not.
  EXPECT_EQ(*desk.call("plugin:fs|exists", {{"path", (clips / "talk_subtitled.mp4").string()}}), false);
  EXPECT_EQ(*desk.call("plugin:fs|exists", {{"path", (clips / "taken.srt").string()}}), true);
  // In a subfolder of the source's folder, even the existence check is refused.
  EXPECT_FALSE(desk.call("plugin:fs|exists", {{"path", (clips / "deeper" / "a").string()}}));
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Covers two kinds of picked folder: dropped (add_folder) and chosen in a dialog.
TEST(FrameworkCommands, ALinkInsideAPickedFolderLeadsNoWriteOrTestOutside) {
  // A dropped folder and a folder picked in the dialog, each holding links to a folder and a
  // file elsewhere: every path is resolved before its check, so what a link reaches is judged
  // where it lies. A link that stays inside leads to a path that is written there.
  testing::TempDir dir;
  FakeDesktop desk(dir.path() / "home");
  const fs::path outside = dir.path() / "outside";
  const fs::path dropped = dir.path() / "dropped";
  const fs::path chosen = dir.path() / "chosen";
  // All three folders lie outside the fake's home, so only the picks can grant anything there.
  for (const auto& f : {outside, dropped / "inner", chosen}) fs::create_directories(f);
  { std::ofstream(outside / "bashrc") << "keep"; }
  // Links out of the dropped folder: to a folder elsewhere, to a file elsewhere, and to a folder
  // inside.
  fs::create_directory_symlink(outside, dropped / "out");
  fs::create_symlink(outside / "bashrc", dropped / "rc.srt");
  fs::create_directory_symlink(dropped / "inner", dropped / "in");
  // In the chosen folder: a link elsewhere, a link to that link, and a link to itself whose
  // resolution must fail rather than loop.
  fs::create_directory_symlink(outside, chosen / "out");
  fs::create_symlink(dropped / "out", chosen / "twice");
  fs::create_symlink(chosen / "loop", chosen / "loop");
  // Calling add_folder directly stands in for a drop.
  desk.picked.add_folder(dropped);
  desk.next_open = std::vector<std::string>{chosen.string()};
  // Picking a folder in the dialog grants it in the same way.
  ASSERT_TRUE(desk.call("plugin:dialog|open", {{"options", {{"directory", true}}}}));

  struct Case {
    fs::path path;
    std::optional<fs::path> written;  // where the text lands; none: refused
  };
  const Case cases[] = {
      {dropped / "out" / "bashrc", std::nullopt},     // replacing a file elsewhere
      {dropped / "out" / "new.srt", std::nullopt},    // creating one elsewhere
      {dropped / "rc.srt", std::nullopt},             // a link to a file elsewhere
      {chosen / "out" / "bashrc", std::nullopt},
      {chosen / "twice" / "bashrc", std::nullopt},    // a link to a link
      {chosen / "loop" / "x.srt", std::nullopt},      // a link to itself
      {dropped / "in" / "a.srt", dropped / "inner" / "a.srt"},
      {chosen / "b.srt", chosen / "b.srt"},
  };
  // Each path is both written and tested, so a refusal must hold for both commands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto written = desk.call("plugin:fs|write_text_file", {{"path", c.path.string()}, {"contents", "hi"}});
    auto tested = desk.call("plugin:fs|exists", {{"path", c.path.string()}});
    if (c.written) {
      ASSERT_TRUE(written) << written.error();
      // The text lands where the link actually resolves, inside the picked folder.
      EXPECT_EQ(file_text(*c.written), "hi");
      ASSERT_TRUE(tested) << tested.error();
      EXPECT_EQ(*tested, true);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), "forbidden path: " + c.path.string());
      // Refusing the existence test keeps hidden whether anything lies behind the link.
      ASSERT_FALSE(tested) << "whether " << c.path << " exists stays unknown";
      EXPECT_EQ(tested.error(), "forbidden path: " + c.path.string());
    }
  }
  // The file outside keeps its text, so no write went through a link.
  EXPECT_EQ(file_text(outside / "bashrc"), "keep");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(outside)) left.push_back(e.path().filename());
  // The outside folder still holds only its one file, so "new.srt" was not created through the
  // link.
  EXPECT_EQ(left, std::vector<fs::path>{"bashrc"}) << "nothing was created outside";
  // The link itself is not replaced by a refused write.
  EXPECT_TRUE(fs::is_symlink(dropped / "rc.srt"));
}

// keep_folders_in names a store that holds folder picks across runs; a new PickedPaths starts
// empty until it reads that store.
TEST(FrameworkCommands, FoldersPickedInADialogStayUsableInTheNextRun) {
  testing::TempDir dir;
  const fs::path store = dir.path() / "data" / "picked_folders.json";
  fs::create_directories(store.parent_path());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  {
    FakeDesktop first(dir.path() / "home");
    first.picked.keep_folders_in(store);
    first.next_open = std::vector<std::string>{out.string()};
    ASSERT_TRUE(first.call("plugin:dialog|open", {{"options", {{"directory", true}}}}));
    first.next_open = std::vector<std::string>{(dir.path() / "clip.mp4").string()};
    // File picks are not written to the store.
    ASSERT_TRUE(first.call("plugin:dialog|open", json::object()));  // a file pick is not kept
  }
  FakeDesktop next(dir.path() / "home");
  const fs::path subs = out / "talk.srt";
  // Before keep_folders_in, the kept folder grants nothing.
  EXPECT_FALSE(next.call("plugin:fs|write_text_file", {{"path", subs.string()}, {"contents", "1"}}))
      << "nothing kept before the store is read";
  next.picked.keep_folders_in(store);
  EXPECT_TRUE(next.call("plugin:fs|write_text_file", {{"path", subs.string()}, {"contents", "1"}}));
  // The clip picked as a file in the earlier run grants nothing beside it now.
  EXPECT_FALSE(next.call("plugin:fs|write_text_file", {{"path", (dir.path() / "clip.srt").string()}, {"contents", "1"}}));

  // A damaged store is an empty list; the next pick writes a good one.
  { std::ofstream(store) << "{not json"; }
  // A store that is not valid JSON reads as an empty list rather than failing.
  FakeDesktop damaged(dir.path() / "home");
  damaged.picked.keep_folders_in(store);
  EXPECT_FALSE(damaged.call("plugin:fs|write_text_file", {{"path", subs.string()}, {"contents", "1"}}));
  // kKeptFolders + 1 picks: the list is capped, and its oldest entry, "0", is the one dropped.
  for (size_t i = 0; i <= PickedPaths::kKeptFolders; ++i) damaged.picked.add_picked_folder(dir.path() / std::to_string(i));
  std::ifstream in(store);
  const json kept = json::parse(in);
  ASSERT_EQ(kept.size(), PickedPaths::kKeptFolders) << "the oldest pick goes first";
  EXPECT_EQ(kept.back(), (dir.path() / std::to_string(PickedPaths::kKeptFolders)).string());
  // Entries stay in pick order, oldest first.
  EXPECT_EQ(kept.front(), (dir.path() / "1").string());
}

TEST(FrameworkCommands, APathHoldingANulIsNeitherTestedNorWritten) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  desk.next_open = std::vector<std::string>{out.string()};
  ASSERT_TRUE(desk.call("plugin:dialog|open", {{"options", {{"directory", true}}}}));
  // The system would read only ".../a.srt" up to the NUL, so the whole path is refused.
  const std::string nul_path = (out / "a.srt").string() + std::string("\0.txt", 5);
  auto written = desk.call("plugin:fs|write_text_file", {{"path", nul_path}, {"contents", "1"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "forbidden path: " + nul_path);
  // Nothing was created under either reading of the path.
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(desk.call("plugin:fs|exists", {{"path", nul_path}}));
  // A dialog is not opened on a folder the system would read differently.
  desk.next_save = std::nullopt;
  // The dialog still opens, but without the NUL-bearing default path.
  ASSERT_TRUE(desk.call("plugin:dialog|save", {{"options", {{"defaultPath", nul_path}}}}));
  EXPECT_EQ(desk.last_options.default_path, "");
}

// With multiple set the answer is an array; a folder pick answers a single string; a cancel
// answers null.
TEST(FrameworkCommands, OpenDialogAnswersByItsOptions) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path());
  desk.next_open = std::vector<std::string>{"/media/a.mp4", "/media/b.mp4"};
  auto many = desk.call("plugin:dialog|open",
                        {{"options", {{"multiple", true}, {"filters", {{{"name", "Video"}, {"extensions", {"mp4", "mov"}}}}}}}});
  EXPECT_EQ(many->dump(), R"(["/media/a.mp4","/media/b.mp4"])");
  ASSERT_EQ(desk.last_options.filters.size(), 1u);
  // The filter's extensions reach the dialog options unchanged.
  EXPECT_EQ(desk.last_options.filters[0].extensions, (std::vector<std::string>{"mp4", "mov"}));
  EXPECT_TRUE(desk.last_options.multiple);
  desk.next_open = std::vector<std::string>{"/media/out"};
  EXPECT_EQ(*desk.call("plugin:dialog|open", {{"options", {{"directory", true}}}}), "/media/out");
  // Only the scope is checked here: the write may still fail on disk, but not with a "forbidden"
  // error.
  EXPECT_TRUE(desk.call("plugin:fs|write_text_file", {{"path", "/media/out/x.txt"}, {"contents", ""}}).error().find("forbidden") ==
              std::string::npos)
      << "a file inside a picked folder passes the scope";
  desk.next_open = std::nullopt;
  EXPECT_TRUE(desk.call("plugin:dialog|open")->is_null());
}

// Covers the version, link opening, an ACL refusal, a command that is allowed but not provided,
// and a missing argument.
TEST(FrameworkCommands, LinksVersionAndUnprovidedCommands) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path());
  EXPECT_EQ(*desk.call("plugin:app|version"), "0.2.0");
  ASSERT_TRUE(desk.call("plugin:shell|open", {{"path", "https://example.org/a;rm -rf ~;$(reboot)"}}));
  // The address reaches open_url once, as one string, with its shell characters untouched.
  EXPECT_EQ(desk.opened, (std::vector<std::string>{"https://example.org/a;rm -rf ~;$(reboot)"})) << "one address, run nowhere";
  EXPECT_FALSE(desk.call("plugin:shell|open", {{"path", "file:///etc"}}));
  // The refused file: address was never passed to open_url.
  EXPECT_EQ(desk.opened.size(), 1u);
  EXPECT_EQ(desk.call("plugin:window|set_size").error(), "Command plugin:window|set_size not allowed by ACL");
  // An allowed command that the desktop layer does not provide gets its own message, different
  // from an ACL refusal.
  EXPECT_EQ(desk.call("plugin:window|title").error(), "Command plugin:window|title is not available in this version of Lirvane.");
  EXPECT_EQ(desk.call("plugin:fs|write_text_file", {{"contents", "x"}}).error(),
            "invalid args `path` for command `plugin:fs|write_text_file`: missing required key path");
}

// Without an automation_drop handler the command is refused as if it were not on the list; with
// one, it forwards the text.
TEST(FrameworkCommands, TheDropFeedAnswersOnlyUnderAutomation) {
  testing::TempDir dir;
  FakeDesktop desk(dir.path());
  const std::string list = "# from a test\r\nfile:///tmp/a%20b.wav\r\n";
  const std::string name(automation_drop_command);
  EXPECT_EQ(desk.call(name, {{"uriList", list}}).error(), "Command " + name + " not allowed by ACL");

  std::vector<std::string> fed;
  desk.services.automation_drop = [&](const std::string& l) { fed.push_back(l); };
  ASSERT_TRUE(desk.call(name, {{"uriList", list}}));
  EXPECT_EQ(fed, (std::vector<std::string>{list})) << "the bytes reach the drop handler unchanged";
  // A non-string uriList is rejected and never reaches the handler.
  EXPECT_FALSE(desk.call(name, {{"uriList", 3}}));
  EXPECT_EQ(fed.size(), 1u);
}

}  // namespace
}  // namespace lirvane::host
