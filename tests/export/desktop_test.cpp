// The encoder probe with stand-in FFmpegs, and showing an export through a file manager
// listening on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "export/export.h"
#include "support/test_app.h"

namespace lirvane::exporting {
namespace {

namespace fs = std::filesystem;
using lirvane::testing::TempDir;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Saves any earlier value so the destructor can put it back. The final 1 passed to setenv
  // overwrites an existing value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again rather than left set. Objects are destroyed
  // in reverse order of construction, so two ScopedEnvs on one name restore correctly.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the object. Every use here
  // passes a string literal.
  const char* name_;
  std::optional<std::string> old_;
};

// An "ffmpeg" that logs its arguments and succeeds only for the given encoder.
void write_fake_ffmpeg(const fs::path& dir, const std::string& working_encoder) {
  // The script appends its whole argument line to calls.log. It exits 0 only when the arguments
  // contain "-c:v <encoder> " including the trailing space, which matches the encoder name exactly
  // as kProbe places it before " -f". Every other call exits 1.
  fs::path tool = dir / "ffmpeg";
  std::ofstream(tool) << "#!/bin/sh\n"
                      << "echo \"$*\" >> '" << (dir / "calls.log").string() << "'\n"
                      << "case \"$*\" in *'-c:v " << working_encoder << " '*) exit 0;; esac\n"
                      << "exit 1\n";
  // owner_all sets read, write and execute for the owner only. That is enough for a PATH lookup to
  // run the script.
  fs::permissions(tool, fs::perms::owner_all);
}

// Reads the log one line per call. When no script was written there is no log, and the result is
// empty.
std::vector<std::string> calls(const fs::path& dir) {
  std::ifstream in(dir / "calls.log");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The probe command detect_gpu is expected to run, with %s standing for the encoder being tried.
const char* kProbe = "-f lavfi -i nullsrc=s=256x256:d=1 -c:v %s -f null -";

std::string probe_line(const std::string& encoder) {
  std::string s = kProbe;
  // Replaces the single %s. For example, probe_line("h264_qsv") gives "-f lavfi -i
  // nullsrc=s=256x256:d=1 -c:v h264_qsv -f null -".
  return s.replace(s.find("%s"), 2, encoder);
}

// PATH holds only the temporary folder, so the only ffmpeg that can be found is the script written
// there. The rows fix the order: h264_nvenc first, then h264_qsv, then libx264 with no probe of
// its own. With no ffmpeg at all, the CPU answer comes back without a single call.
TEST(ExportDesktop, DetectGpuTable) {
  struct C {
    const char* working;  // the encoder the stand-in accepts, empty for no FFmpeg at all
    records::GpuInfo expect;
    std::vector<std::string> probes;
  } table[] = {
      {"h264_nvenc", {true, "h264_nvenc", "NVIDIA NVENC"}, {probe_line("h264_nvenc")}},
      {"h264_qsv", {true, "h264_qsv", "Intel QuickSync"}, {probe_line("h264_nvenc"), probe_line("h264_qsv")}},
      {"libx264", {false, "libx264", "CPU"}, {probe_line("h264_nvenc"), probe_line("h264_qsv")}},
      {"", {false, "libx264", "CPU"}, {}},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.working);
    TempDir dir;
    // An empty working string writes no script.
    if (*c.working) write_fake_ffmpeg(dir.path(), c.working);
    ScopedEnv path("PATH", dir.path().string());
    records::GpuInfo info = detect_gpu();
    EXPECT_EQ(info.available, c.expect.available);
    EXPECT_EQ(info.encoder, c.expect.encoder);
    EXPECT_EQ(info.name, c.expect.name);
    EXPECT_EQ(calls(dir.path()), c.probes);
  }
}

TEST(ExportDesktop, SourceProbeReadsEverythingFromOneFfprobeRun) {
  TempDir dir;
  fs::path tool = dir.path() / "ffprobe";
  // The script answers any arguments with the same JSON, holding a 720 x 576 h264 stream with
  // sample aspect 16:15 and a pcm audio stream.
  std::ofstream(tool) << "#!/bin/sh\n"
                      << "echo \"$*\" >> '" << (dir.path() / "calls.log").string() << "'\n"
                      << "echo '" << R"({"streams": [
  {"codec_type": "video", "codec_name": "h264", "width": 720, "height": 576, "sample_aspect_ratio": "16:15",
   "r_frame_rate": "25/1"},
  {"codec_type": "audio", "codec_name": "pcm_s16le"}],
 "format": {"duration": "2.5", "size": "1048576"}})"
                      << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  ScopedEnv path("PATH", dir.path().string());
  auto src = probe_source("/videos/clip.mov");
  ASSERT_TRUE(src.ok()) << src.error();
  // Exactly one ffprobe run asks for the format and the streams together.
  EXPECT_EQ(calls(dir.path()), std::vector<std::string>{"-v quiet -print_format json -show_format -show_streams /videos/clip.mov"});
  // 720 * 16 / 15 = 768, so the reported width is in square pixels, while the height stays 576.
  EXPECT_EQ(src->info.width, 768u);
  EXPECT_EQ(src->info.height, 576u);
  EXPECT_DOUBLE_EQ(src->info.duration, 2.5);
  EXPECT_EQ(src->audio_codec, "pcm_s16le");
  EXPECT_EQ(src->sar_num, 16u);
  EXPECT_EQ(src->sar_den, 15u);
}

TEST(ExportDesktop, MissingFileIsRefusedBeforeAnythingStarts) {
  TempDir dir;
  std::string gone = (dir.path() / "gone.mp4").string();
  // Both actions refuse a missing path with the same text.
  EXPECT_EQ(reveal_export(gone).error(), "The exported file is no longer there.");
  EXPECT_EQ(open_export(gone).error(), "The exported file is no longer there.");
}

// A desktop with one application that handles videos and folders by writing the address
// it was given into a file.
class FakeDesktop {
 public:
  // dir_ is declared before the ScopedEnv members, so it already exists when these initialisers
  // call dir_.path(); reordering the fields would break this. XDG_DATA_DIRS points at /usr/share.
  // The bus address names a socket that does not exist, so no file manager can answer.
  FakeDesktop()
      : data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        data_dirs_("XDG_DATA_DIRS", "/usr/share"),
        bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string()) {
    fs::create_directories(dir_.path() / "data/applications");
    fs::create_directories(dir_.path() / "config");
    fs::path script = dir_.path() / "record.sh";
    // Each launch appends its first argument as one line of the log.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    // Exec ends in %u, so the launcher passes a single address. The entry claims video/mp4 and
    // inode/directory, and mimeapps.list then makes it the default for both.
    std::ofstream(dir_.path() / "data/applications/fake-open.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << script.string()
        << " %u\nMimeType=video/mp4;inode/directory;\n";
    std::ofstream(dir_.path() / "config/mimeapps.list")
        << "[Default Applications]\nvideo/mp4=fake-open.desktop\ninode/directory=fake-open.desktop\n";
  }
  fs::path log() const { return dir_.path() / "opened.log"; }
  const fs::path& root() const { return dir_.path(); }
  // The addresses opened so far, waiting (up to a minute) for the launched program to write them.
  std::vector<std::string> opened(std::size_t expected) const {
    std::vector<std::string> lines;
    // Polls 2400 times at 25 ms, about 60 seconds, because the launched program runs on its own.
    // On timeout the partial list is returned, so the comparison shows what did arrive.
    for (int i = 0; i < 2400; ++i) {
      lines = calls_in(log());
      if (lines.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return lines;
  }

 private:
  static std::vector<std::string> calls_in(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  TempDir dir_;
  ScopedEnv data_, config_, data_dirs_, bus_;
};

TEST(ExportDesktop, OpenUsesTheDefaultApplicationAndRevealFallsBackToTheFolder) {
  FakeDesktop desktop;
  fs::path file = desktop.root() / "my clip.mp4";
  std::ofstream(file) << "not really a video";
  // GIO hands local files to the program as paths.
  ASSERT_TRUE(open_export(file.string()));
  EXPECT_EQ(desktop.opened(1), (std::vector<std::string>{file.string()}));
  // Without a file manager on the bus, revealing opens the folder holding the file.
  ASSERT_TRUE(reveal_export(file.string()));
  // The folder holding the file comes second, after the file opened earlier.
  EXPECT_EQ(desktop.opened(2), (std::vector<std::string>{file.string(), desktop.root().string()}));
}

// A private session bus with a file manager that records the items it was asked to show.
class FakeFileManager {
 public:
  FakeFileManager() {
    // --print-address=1 makes the daemon write its address to file descriptor 1. It is read as the
    // first line of the stdout pipe. Any failure below returns early with loop_ still null, which
    // ready() reports.
    auto daemon = Child::spawn("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon) return;
    daemon_.emplace(std::move(*daemon));
    LineReader reader(daemon_->stdout_pipe().get());
    auto address = reader.next();
    if (!address) return;
    address_ = *address;
    GError* error = nullptr;
    // Connects as an authenticating client of a message bus, so the connection can then take a
    // name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      g_error_free(error);
      return;
    }
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    context_ = g_main_context_new();
    // The object is registered while context_ is the thread-default context. GDBus therefore
    // delivers its method calls through context_, and on_call runs on the loop thread started
    // below, not on the test's thread.
    g_main_context_push_thread_default(context_);
    g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    // Takes the org.freedesktop.FileManager1 name on the private bus so calls to it reach this
    // object. Only the reference to the reply is released here.
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    g_main_context_pop_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // The thread pushes context_ again as its own default and runs the loop until the destructor
    // quits it.
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The loop is quit and its thread joined first, so no on_call can run while the connection, node
  // info and context are released. The daemon is killed and reaped last.
  ~FakeFileManager() {
    if (loop_) {
      g_main_loop_quit(loop_);
      thread_.join();
      g_main_loop_unref(loop_);
    }
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (info_) g_dbus_node_info_unref(info_);
    if (context_) g_main_context_unref(context_);
    if (daemon_) {
      daemon_->kill();
      daemon_->wait();
    }
  }
  // loop_ is set only after every setup step succeeded, so true means the file manager is
  // reachable.
  bool ready() const { return loop_ != nullptr; }
  const std::string& address() const { return address_; }
  // Returns a copy under the lock, because on_call appends from the loop thread.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // "&s" borrows startup from params without copying. "as" yields an iterator that has to be
    // freed.
    g_variant_get(params, "(as&s)", &iter, &startup);
    const gchar* uri = nullptr;
    {
      // Each borrowed uri is copied into a std::string by push_back before the iterator and params
      // are released.
      std::lock_guard lock(fm->mutex_);
      while (g_variant_iter_next(iter, "&s", &uri)) fm->shown_.push_back(uri);
    }
    g_variant_iter_free(iter);
    // Replies with no value. The method name is not checked, since ShowItems is the only method
    // the interface declares.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::optional<Child> daemon_;
  std::string address_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(ExportDesktop, RevealAsksTheFileManagerToShowTheItem) {
  FakeFileManager fm;
  ASSERT_TRUE(fm.ready()) << "dbus-daemon could not be started";
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", fm.address());
  TempDir dir;
  // The name holds a space and a '#'. The expectation below requires them escaped as %20 and %23
  // in the file address.
  fs::path file = dir.path() / "my clip #1.mp4";
  std::ofstream(file) << "x";
  fs::path folder = dir.path() / "clip_png";
  fs::create_directories(folder);
  ASSERT_TRUE(reveal_export(file.string())) << "a path with spaces";
  // A folder is shown as itself, not by opening its parent.
  ASSERT_TRUE(reveal_export(folder.string())) << "a png export is a folder";
  EXPECT_EQ(fm.shown(), (std::vector<std::string>{"file://" + dir.path().string() + "/my%20clip%20%231.mp4",
                                                   "file://" + dir.path().string() + "/clip_png"}));
}

}  // namespace
}  // namespace lirvane::exporting
