// The desktop layer in process with a real window (run under a virtual display): events
// emitted from many threads reach the page in order, and channel calls reach the handler
// with their bytes and headers intact.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "config/app_config.h"
#include "host/host.h"
#include "support/test_app.h"

// Last: the X headers define names (None, Bool, Status) that clash with the ones above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

using namespace lirvane;

namespace {
// Runs the main loop for `ms` milliseconds (a sleep would stall the page's requests).
void pump(unsigned ms) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(ms, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// How many 20 ms turns of the main loop a wait may take: more than a minute, for a machine
// busy with other work (a wait ends as soon as what it waits for happens).
constexpr int kPumps = 3000;
}  // namespace
using namespace lirvane::host;

namespace {

class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(init_toolkit(&argc, &argv).ok()) << "needs a display";
    context_ = config::build_app_context();
    open_desktop(60000);
  }

  void open_desktop(unsigned close_wait_ms) {
    desktop_.reset();
    DesktopOptions options;
    options.close_wait_ms = close_wait_ms;
    options.context = &context_;
    options.data_dir = dir_.path() / "data";
    options.cache_dir = dir_.path() / "cache";
    const int generation = ++desktops_opened_;
    options.on_call = [this, generation](IpcRequest request, IpcReply reply) {
      if (!desktop_ || generation != desktops_opened_) ++calls_to_a_gone_desktop_;
      on_call(std::move(request), std::move(reply));
    };
    options.on_drop = [this](const std::vector<std::string>& paths) { dropped_.push_back(paths); };
    options.open_link = [this](const std::string& url) -> Result<void> {
      opened_.push_back(url);
      return {};
    };
    auto desktop = Desktop::open(std::move(options));
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    desktop_ = std::move(*desktop);
    ASSERT_TRUE(wait_for("location.href + ' ' + document.readyState + ' ' + typeof window.__lirvane_events", "\"lirvane://localhost/index.html complete function\""));
  }

  void on_call(IpcRequest request, IpcReply reply) {
    if (request.command == "emit_burst") {
      // Several threads at once; each thread's events must arrive in its own order.
      std::thread([this, reply] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
          threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) desktop_->emit("tick", ordered_json{{"t", t}, {"i", i}});
          });
        for (auto& th : threads) th.join();
        reply(true, "null");
      }).detach();
      return;
    }
    if (request.command == "echo_raw") {
      std::uint64_t sum = 0;
      for (unsigned char c : request.body) sum = sum * 31 + c;
      std::string job;
      for (auto& [n, v] : request.headers)
        if (n == "x-job") job = v;
      reply(true, write_json(ordered_json{{"raw", request.raw}, {"size", request.body.size()}, {"sum", std::to_string(sum)}, {"job", job}}));
      // From inside a call, as a handler may: the calls after it are then on their way.
      if (close_on_echo_ > 0 && --close_on_echo_ == 0) desktop_.reset();
      return;
    }
    reply(false, write_json(json("unknown")));
  }

  // Evaluates `script` on the main loop until it gives `expected` (or a generous limit).
  bool wait_for(const std::string& script, const std::string& expected) {
    std::string last;
    for (int attempt = 0; attempt < kPumps; ++attempt) {
      last = evaluate(script);
      if (last == expected) return true;
      pump(20);
    }
    ADD_FAILURE() << script << " last gave " << last;
    return false;
  }

  std::string evaluate(const std::string& script) {
    std::optional<std::string> result;
    desktop_->evaluate(script, [&](std::string r) { result = std::move(r); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return *result;
  }

  // Keeps a copy of each drag event in window.__drags on its way to the page.
  void spy_on_drags() {
    evaluate(R"(window.__drags = []; { const deliver = window.__lirvane_events;
        window.__lirvane_events = (batch) => {
          for (const [name, payload] of batch) if (name === "window-file-drop") window.__drags.push(payload);
          deliver(batch); }; } true)");
  }

  // Pumps the main loop until the window is gone (or a generous limit).
  bool wait_closed() {
    for (int i = 0; i < kPumps && desktop_->is_open(); ++i) pump(20);
    return !desktop_->is_open();
  }

  lirvane::testing::TempDir dir_;
  config::AppContext context_;
  std::unique_ptr<Desktop> desktop_;
  std::vector<std::vector<std::string>> dropped_;
  std::vector<std::string> opened_;  // addresses handed to the system's handler
  int desktops_opened_ = 0;
  int close_on_echo_ = 0;            // the echo_raw call of this number destroys the desktop
  int calls_to_a_gone_desktop_ = 0;  // calls that reached the handler through a destroyed desktop
};

// A second window to drag from, offering `target` with `text`, and a pointer driven through
// XTEST as a user's hand would move it.
class DragSource {
 public:
  DragSource(const char* target, std::string text) : target_(target), text_(std::move(text)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 120, 120);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    GtkTargetEntry entry{const_cast<char*>(target_.c_str()), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    // It takes its own drag back, so a drag brought home ends at once, with no slide back.
    gtk_drag_dest_set(box, GTK_DEST_DEFAULT_ALL, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* selection,
                                                          guint, guint, gpointer self) {
                       auto* source = static_cast<DragSource*>(self);
                       gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                              reinterpret_cast<const guchar*>(source->text_.data()),
                                              static_cast<gint>(source->text_.size()));
                     }),
                     this);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                       ++static_cast<DragSource*>(self)->ended_;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), box);
    // Ready once the X server has shown it: its first exposure has been drawn.
    g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                       static_cast<DragSource*>(self)->drawn_ = true;
                       return FALSE;
                     }),
                     this);
    gtk_widget_show_all(window_);
    for (int i = 0; i < kPumps && !drawn_; ++i) pump(20);
    display_ = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  }
  ~DragSource() { gtk_widget_destroy(window_); }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
    pump(40);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
    pump(40);
  }
  // Lets go and waits until the drag is over.
  bool release() {
    const int before = ended_;
    button(false);
    for (int i = 0; i < kPumps && ended_ == before; ++i) pump(20);
    return ended_ > before;
  }
  // Presses in this window and moves in steps to (x, y) over the other window.
  void drag_to(int x, int y) {
    move(60, 60);
    button(true);
    for (int step = 1; step <= 12; ++step) move(60 + (x - 60) * step / 12, 60 + (y - 60) * step / 12);
    for (int wiggle = 0; wiggle < 4; ++wiggle) move(x + wiggle * 3, y);
  }

 private:
  std::string target_;
  std::string text_;
  int ended_ = 0;
  bool drawn_ = false;
  GtkWidget* window_ = nullptr;
  Display* display_ = nullptr;
};

TEST_F(HostWindow, EventsFromManyThreadsReachThePageInOrder) {
  evaluate(R"(window.__seen = []; { const deliver = window.__lirvane_events;
      window.__lirvane_events = (batch) => { window.__seen.push(...batch); deliver(batch); }; } true)");
  evaluate(R"(fetch('/__ipc/emit_burst', {method: 'POST', headers: {'Content-Type': 'application/json'},
      body: '{}'}).then(r => window.__burst = r.status); true)");
  ASSERT_TRUE(wait_for("window.__seen.length", "200"));
  auto seen = json::parse(evaluate("window.__seen"));
  std::vector<int> next(4, 0);
  for (const auto& item : seen) {
    ASSERT_EQ(item[0], "tick");
    const int t = item[1]["t"].get<int>();
    EXPECT_EQ(item[1]["i"].get<int>(), next[t]) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(4, 50));
  EXPECT_TRUE(wait_for("window.__burst", "200"));
}

TEST_F(HostWindow, RawBodiesArriveWholeWithTheirHeaders) {
  evaluate(R"(window.__echo = null; { const b = new Uint8Array(8 * 1024 * 1024);
      for (let i = 0; i < b.length; i++) b[i] = (i * 7 + (i >> 11)) & 255;
      fetch('/__ipc/echo_raw', {method: 'POST', body: b.buffer,
        headers: {'Content-Type': 'application/octet-stream', 'x-job': 'job-7'}})
        .then(r => r.json()).then(v => window.__echo = v); } true)");
  ASSERT_TRUE(wait_for("window.__echo !== null", "true"));
  auto echo = json::parse(evaluate("window.__echo"));
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 8u * 1024 * 1024; ++i) sum = sum * 31 + static_cast<unsigned char>((i * 7 + (i >> 11)) & 255);
  EXPECT_EQ(echo["raw"], true);
  EXPECT_EQ(echo["size"], 8u * 1024 * 1024);
  EXPECT_EQ(echo["sum"], std::to_string(sum));  // as text: a JS number would round it
  EXPECT_EQ(echo["job"], "job-7");
}

// Calls whose bodies are still being read when the desktop goes: the desktop is freed, so they
// must not reach the handler through it (they are answered as closed, to a page that is gone).
TEST_F(HostWindow, CallsStillArrivingWhenTheDesktopGoesNeverReachIt) {
  // A call through freed memory may also throw (an emptied handler) instead of arriving.
  std::vector<std::string> errors;
  log::set_sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::error) errors.emplace_back(message);
  });
  close_on_echo_ = 8;
  // Many large bodies at once: when a few have been answered, the others are on their way.
  evaluate(R"({ const b = new Uint8Array(1024 * 1024);
      for (let i = 0; i < 64; i++) fetch('/__ipc/echo_raw', {method: 'POST', body: b.buffer,
        headers: {'Content-Type': 'application/octet-stream'}}).catch(() => {}); } true)");
  for (int i = 0; i < kPumps && desktop_; ++i) pump(20);
  ASSERT_FALSE(desktop_) << "the calls arrived";
  // The next desktop's page loads on the main loop, where the old calls' bodies finish.
  open_desktop(60000);
  log::set_sink(nullptr);
  EXPECT_EQ(calls_to_a_gone_desktop_, 0);
  EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST_F(HostWindow, ClosingWaitsForThePageToFinishItsSave) {
  evaluate(R"(window.__asked = 0; window.__lirvane_before_close = () => {
      window.__asked++; return new Promise((resolve) => { window.__release = resolve; }); }; true)");
  desktop_->request_close();
  ASSERT_TRUE(wait_for("window.__asked", "1"));
  pump(200);
  desktop_->request_close();  // pressed again while the page finishes: still one question
  pump(200);
  EXPECT_TRUE(desktop_->is_open());
  EXPECT_EQ(evaluate("window.__asked"), "1");
  evaluate("window.__release(); true");
  EXPECT_TRUE(wait_closed());
}

TEST_F(HostWindow, APageAskingToCloseClosesTheWindowAfterItsSave) {
  evaluate(R"(window.__asked = 0; window.__lirvane_before_close = () => {
      window.__asked++; return new Promise((resolve) => { window.__release = resolve; }); }; true)");
  // The way the automation driver ends its session, too: a close asked of the view.
  evaluate("window.close(); true");
  ASSERT_TRUE(wait_for("window.__asked", "1"));
  EXPECT_TRUE(desktop_->is_open()) << "the page finishes first";
  evaluate("window.__release(); true");
  EXPECT_TRUE(wait_closed());
}

TEST_F(HostWindow, AWindowWithoutAPageHookClosesAtOnce) {
  // The wait limit is a minute here, so closing shows the page's answer was not waited out.
  desktop_->request_close();
  EXPECT_TRUE(wait_closed());
}

TEST_F(HostWindow, APageThatNeverAnswersIsWaitedForOnlyBriefly) {
  open_desktop(300);
  evaluate(R"(window.__lirvane_before_close = () => new Promise(() => {}); true)");
  desktop_->request_close();
  EXPECT_TRUE(wait_closed());
}

TEST_F(HostWindow, FilesDraggedFromAnotherWindowReachThePageAsDragEvents) {
  spy_on_drags();
  // No media among them, so the page only warns and starts nothing that would outlive the test.
  const std::string uris = "file:///tmp/My%20Clips/talk%20notes.txt\r\nfile:///tmp/notes.txt\r\n";
  const json paths = {"/tmp/My Clips/talk notes.txt", "/tmp/notes.txt"};
  // Dragged over the view and away again: enter with the paths, over while moving, leave.
  DragSource source("text/uri-list", uris);
  source.drag_to(640, 600);
  ASSERT_TRUE(wait_for("window.__drags.some((d) => d.type === 'over')", "true"));
  source.move(1270, 1010);
  source.move(60, 60);
  ASSERT_TRUE(wait_for("window.__drags.some((d) => d.type === 'leave')", "true"));
  ASSERT_TRUE(source.release());
  json away = json::parse(evaluate("window.__drags"));
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.front(), (json{{"type", "enter"}, {"paths", paths}}));
  EXPECT_EQ(away.back(), (json{{"type", "leave"}, {"paths", json::array()}}));
  EXPECT_TRUE(dropped_.empty());

  // Dragged over and let go: the drop carries the paths, with no leave just before it.
  evaluate("window.__drags = []; true");
  source.drag_to(640, 600);
  ASSERT_TRUE(wait_for("window.__drags.some((d) => d.type === 'over')", "true"));
  ASSERT_TRUE(source.release());
  ASSERT_TRUE(wait_for("window.__drags.some((d) => d.type === 'drop')", "true"));
  json dropped = json::parse(evaluate("window.__drags"));
  EXPECT_EQ(dropped.front(), (json{{"type", "enter"}, {"paths", paths}}));
  EXPECT_EQ(dropped.back(), (json{{"type", "drop"}, {"paths", paths}}));
  for (const auto& d : dropped) EXPECT_NE(d["type"], "leave") << dropped.dump();
  EXPECT_EQ(dropped_, (std::vector<std::vector<std::string>>{{"/tmp/My Clips/talk notes.txt", "/tmp/notes.txt"}}));
  EXPECT_EQ(evaluate("location.href"), "\"lirvane://localhost/index.html\"") << "the view stays on its page";
}

TEST_F(HostWindow, TextDraggedOverTheViewIsNoFileDrop) {
  spy_on_drags();
  {
    DragSource text("text/plain", "a few words");
    text.drag_to(640, 600);
    text.move(60, 60);
    ASSERT_TRUE(text.release());
  }
  // A file drag after it shows the page was listening all along.
  DragSource files("text/uri-list", "file:///tmp/after.txt\r\n");
  files.drag_to(640, 600);
  ASSERT_TRUE(files.release());
  ASSERT_TRUE(wait_for("window.__drags.some((d) => d.type === 'drop')", "true"));
  json seen = json::parse(evaluate("window.__drags"));
  EXPECT_EQ(seen.front(), (json{{"type", "enter"}, {"paths", {"/tmp/after.txt"}}})) << "the text drag sent nothing";
  EXPECT_EQ(dropped_, (std::vector<std::vector<std::string>>{{"/tmp/after.txt"}}));
}

TEST_F(HostWindow, ClickedLinksLeaveOnlyThroughThePatternAndThePageStays) {
  auto click = [this](const std::string& href, const std::string& target) {
    evaluate("{ document.getElementById('__link')?.remove(); const a = document.createElement('a'); a.id = '__link'; "
             "a.href = " + json(href).dump() + "; a.target = " + json(target).dump() + "; a.textContent = 'link'; "
             "a.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:block'; "
             "a.addEventListener('click', () => { window.__clicks = (window.__clicks || 0) + 1; }); "
             "document.body.append(a); } true");
    const std::string before = evaluate("window.__clicks || 0");
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeMotionEvent(display, -1, 640, 600, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // The page has had the click before the next link takes its place.
    for (int i = 0; i < 500 && evaluate("window.__clicks || 0") == before; ++i) pump(20);
  };
  auto wait_opened = [this](std::size_t count) {
    for (int i = 0; i < 500 && opened_.size() < count; ++i) pump(20);
    return opened_.size() >= count;
  };
  // A new-window link and an in-place link, both within the pattern, go out as one address each.
  click("https://example.org/keys;echo $(id)", "_blank");
  ASSERT_TRUE(wait_opened(1));
  click("mailto:help@example.org", "");
  ASSERT_TRUE(wait_opened(2));
  // Outside the pattern nothing opens: the next good click is the next address handed out.
  click("https://-x.example/", "_blank");
  click("https://example.org/after", "");
  ASSERT_TRUE(wait_opened(3));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/keys;echo%20$(id)", "mailto:help@example.org",
                                               "https://example.org/after"}));
  EXPECT_EQ(evaluate("location.href"), "\"lirvane://localhost/index.html\"") << "the view stays on its page";
}

// The dialog window GTK made for a native dialog titled `title`, once it is shown.
GtkWidget* find_dialog(const std::string& title) {
  for (int attempt = 0; attempt < kPumps; ++attempt) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next) {
      const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
      if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    if (found) return found;
    pump(20);
  }
  return nullptr;
}

bool filter_takes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(HostWindow, TheSaveDialogAsksBeforeReplacingAndItsFilterIgnoresLetterCase) {
  DialogOptions options;
  options.title = "Export the video";
  options.filters = {{"MP4 video", {"mp4"}}};
  options.default_path = (dir_.path() / "talk.mp4").string();
  std::optional<std::optional<std::string>> answer;
  desktop_->save_dialog(options, [&](std::optional<std::string> path) { answer = std::move(path); });
  GtkWidget* dialog = find_dialog(options.title);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER(dialog));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser)) << "a taken name is confirmed first";
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  auto* filter = GTK_FILE_FILTER(filters->data);
  g_slist_free(filters);
  for (const char* name : {"talk.mp4", "CLIP.MP4", "Clip.Mp4"}) EXPECT_TRUE(filter_takes(filter, name)) << name;
  for (const char* name : {"talk.mov", "mp4", "talk.mp4.txt"}) EXPECT_FALSE(filter_takes(filter, name)) << name;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  for (int i = 0; i < kPumps && !answer; ++i) pump(20);
  ASSERT_TRUE(answer.has_value()) << "closing answers";
  EXPECT_FALSE(answer->has_value()) << "with no path";
}

}  // namespace
