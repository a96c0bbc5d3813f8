// The dispatcher in process, no window: name matching, quick and task kinds, argument
// decoding with its exact error texts, and replies.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/dispatcher.h"
#include "support/test_app.h"

using namespace lirvane;
using namespace lirvane::app;
using lirvane::testing::TestApp;

namespace {

// Turns decoded optionals into JSON so a table can compare what a command received.
template <typename T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
ordered_json opt_rect(const std::optional<records::Rect>& r) {
  return r ? ordered_json::array({r->x, r->y, r->w, r->h}) : ordered_json(nullptr);
}

// Written by every row in add_test_rows except get_audio_waveform and the rows after it, from
// whichever thread runs the handler. It is read only by the quick-versus-task test, right after
// each call has replied.
std::thread::id last_thread;

// Rows with the argument lists of the real commands; each answers with what it decoded.
void add_test_rows(CommandRegistry& r) {
  // Each of these rows replies with its own name, so a match test only needs to see the name
  // echoed back. The names run from 9 bytes (get_fonts) to 25 bytes (capture_project_thumbnail).
  // That is the range the bad-row death test cites, so get_font (8 bytes) and
  // capture_project_thumbnails (26 bytes) fall outside it.
  const char* plain_names[] = {
      "get_fonts", "detect_gpu", "open_export", "import_font", "remove_font", "read_project", "detect_speech",
      "reveal_export", "list_projects", "get_video_info", "cancel_enhance", "delete_project", "transcribe_cloud",
      "get_usage_status", "get_projects_stats", "transliterate_words", "get_video_filmstrip", "get_usage_reporting",
      "set_usage_reporting", "reveal_projects_dir", "get_installed_models", "delete_whisper_model",
      "get_models_directory", "export_stream_finish", "export_stream_cancel", "download_whisper_model",
      "copy_project_thumbnail", "capture_project_thumbnail"};
  for (const char* n : plain_names) {
    // The lambdas capture nothing, so the rows can live in the static table. in.command() is
    // copied into a std::string, so the reply holds the matched name as JSON text.
    r.add({n, Kind::quick, [](Invocation& in) -> Reply {
             last_thread = std::this_thread::get_id();
             return std::string(in.command());
           }});
  }
  // A quick row, so the thread test expects it to run on the caller's thread. The table cases show
  // that days decodes as a u32: 0 and 4294967295 are accepted, while 30.5, -1, 4294967296, null
  // and a missing key are refused.
  r.add({"get_usage_history", Kind::quick, [](Invocation& in) -> Reply {
           last_thread = std::this_thread::get_id();
           // The cases expect a failed decode to end the call with an `invalid args` text naming
           // this key and command, so the return below is only reached with a decoded value.
           LIRVANE_ARG(days, in.count("days"));
           return ordered_json{{"days", days}};
         }});
  // A task row, so the thread test expects it to run away from the caller. durationSecs decodes as
  // f64, which is why a sent 12 comes back as 12.0.
  r.add({"record_export", Kind::task, [](Invocation& in) -> Reply {
           last_thread = std::this_thread::get_id();
           LIRVANE_ARG(d, in.number("durationSecs"));
           return ordered_json{{"durationSecs", d}};
         }});
  r.add({"get_audio_waveform", Kind::task, [](Invocation& in) -> Reply {
           LIRVANE_ARG(path, in.text("path"));
           LIRVANE_ARG(buckets, in.count("buckets"));
           // An absent key and an explicit null both decode to an empty optional, and opt turns
           // that into null. A string such as "yes" is refused rather than read as true.
           LIRVANE_ARG(raw, in.optional_flag("raw"));
           return ordered_json{{"path", path}, {"buckets", buckets}, {"raw", opt(raw)}};
         }});
  // Keys decode one at a time in this order, and the first failure is the one reported. For
  // example, {"videoPath":"/v.mp4","translate":"no","model":1} fails on model, because model is
  // decoded before translate's bad string is reached.
  r.add({"transcribe_whisper", Kind::task, [](Invocation& in) -> Reply {
           LIRVANE_ARG(video, in.text("videoPath"));
           LIRVANE_ARG(model, in.text("model"));
           LIRVANE_ARG(language, in.text("language"));
           LIRVANE_ARG(translate, in.flag("translate"));
           // A null prompt decodes like an absent one, so both come back as null.
           LIRVANE_ARG(prompt, in.optional_text("prompt"));
           return ordered_json{{"videoPath", video}, {"model", model}, {"language", language},
                               {"translate", translate}, {"prompt", opt(prompt)}};
         }});
  // videoPath and outputPath are only checked for being present and text; the reply echoes fps and
  // every optional piece but leaves those two out.
  r.add({"export_stream_start", Kind::task, [](Invocation& in) -> Reply {
           LIRVANE_ARG(video, in.text("videoPath"));
           LIRVANE_ARG(output, in.text("outputPath"));
           LIRVANE_ARG(fps, in.number("fps"));
           LIRVANE_ARG(w, in.optional_count("outWidth"));
           LIRVANE_ARG(h, in.optional_count("outHeight"));
           // The cases send band both as a four-number array and as an object. In either form its
           // members are u32, so an x of 10.5 is refused with the u32 message.
           LIRVANE_ARG(band, in.optional_record<records::Band>("band"));
           LIRVANE_ARG(background, in.optional_text("background"));
           LIRVANE_ARG(glass, in.optional_record<records::Glass>("glass"));
           LIRVANE_ARG(crop, in.optional_record<records::Crop>("crop"));
           // Formats are matched in lower case. "MP4" is refused with the list of the four
           // accepted spellings.
           LIRVANE_ARG(format, in.optional_record<records::OutputFormat>("format"));
           // Each entry must be a two-number pair of f64. A three-number pair, a text end, or a
           // bare number instead of a list is each refused with its own text.
           LIRVANE_ARG(keep, in.optional_range_list("keep"));
           LIRVANE_ARG(audio, in.optional_text("audioFile"));
           LIRVANE_ARG(bleeps, in.optional_range_list("bleeps"));
           // The default is null rather than an empty array, so an absent keep and an empty keep
           // list stay distinguishable in the reply.
           ordered_json ranges = nullptr;
           if (keep) {
             ranges = ordered_json::array();
             // Each pair is written back as a two-element array. Because the ends decode as f64, a
             // sent [[0,1.5],[2,3]] comes back as [[0.0,1.5],[2.0,3.0]].
             for (auto [a, b] : *keep) ranges.push_back({a, b});
           }
           // ordered_json keeps insertion order, so the compact texts in the case table must list
           // keys in exactly this order.
           return ordered_json{{"fps", fps},
                               {"outWidth", opt(w)},
                               {"outHeight", opt(h)},
                               {"band", opt_rect(band ? std::optional<records::Rect>(*band) : std::nullopt)},
                               {"background", opt(background)},
                               {"glass", glass ? ordered_json{glass->sigma, glass->opacity} : ordered_json(nullptr)},
                               {"crop", opt_rect(crop ? std::optional<records::Rect>(*crop) : std::nullopt)},
                               {"format", format ? ordered_json(records::name_of(*format)) : ordered_json(nullptr)},
                               {"keep", ranges},
                               {"audioFile", opt(audio)},
                               {"bleeps", bleeps ? ordered_json(bleeps->size()) : ordered_json(nullptr)}};
         }});
  r.add({"export_stream_frames", Kind::task, [](Invocation& in) -> Reply {
           // Called with a JSON object, this row answers with its own text instead of an argument
           // error, as the raw-body case expects.
           if (!in.has_raw_body()) return fail("Caption frames must be sent as raw bytes.");
           // The raw-body test sends "x-enc" in lower case and expects it found under "X-Enc", so
           // header lookup ignores letter case.
           return ordered_json{{"job", opt(in.header("x-job"))}, {"enc", opt(in.header("X-Enc"))},
                               {"bytes", in.body().size()}};
         }});
  r.add({"translate_words", Kind::task, [](Invocation& in) -> Reply {
           // The words case shows an unknown member such as "hero" being dropped, and whole
           // numbers returning as floats. llm must carry apiKey, or the whole llm key is refused
           // with `missing field`.
           LIRVANE_ARG(words, in.record<std::vector<records::Word>>("words"));
           LIRVANE_ARG(llm, in.record<records::LlmConfig>("llm"));
           LIRVANE_ARG(source, in.text("sourceLanguage"));
           LIRVANE_ARG(target, in.text("targetLanguage"));
           return ordered_json{{"words", records::to_json(words)}, {"provider", llm.provider}, {"target", target}};
         }});
  r.add({"enhance_audio", Kind::task, [](Invocation& in) -> Reply {
           LIRVANE_ARG(path, in.text("path"));
           // strength is required, while hum may be left out and then reads back as "off", per the
           // cleanup cases.
           LIRVANE_ARG(cleanup, in.record<records::Cleanup>("cleanup"));
           LIRVANE_ARG(slot, in.optional_text("slot"));
           return ordered_json{{"strength", records::name_of(cleanup.strength)},
                               {"hum", records::name_of(cleanup.hum)},
                               {"slot", opt(slot)}};
         }});
  r.add({"write_project", Kind::quick, [](Invocation& in) -> Reply {
           LIRVANE_ARG(id, in.text("id"));
           // A JSON value accepts anything, null included, but the key itself must be present. A
           // missing data key is refused just as a missing count would be.
           LIRVANE_ARG(meta, in.value("meta"));
           LIRVANE_ARG(data, in.value("data"));
           return ordered_json{{"id", id}, {"meta", meta}, {"data", data}};
         }});
  // The escaping exception's what() text is appended to the "failed unexpectedly" reply.
  // throwing_task_2 throws an int, which has no message, so its reply ends at the period.
  r.add({"throwing_quick", Kind::quick, [](Invocation&) -> Reply { throw std::runtime_error("disk on fire"); }});
  r.add({"throwing_task_1", Kind::task, [](Invocation&) -> Reply { throw std::runtime_error("queue overflow"); }});
  r.add({"throwing_task_2", Kind::task, [](Invocation&) -> Reply { throw 42; }});
}

// Built once, on first use, by a function-local static whose initialisation C++ makes thread-safe.
// It is shared by every test that passes it to TestApp. The registry is moved into the table, so r
// is not used afterwards.
const CommandTable& test_table() {
  static const CommandTable table = [] {
    CommandRegistry r;
    add_test_rows(r);
    return CommandTable(std::move(r));
  }();
  return table;
}

struct Case {
  const char* what;
  const char* name;
  const char* args;      // JSON argument object
  // For "ok", the text is the compact JSON of the reply as value_text prints it. For "err", it is
  // the refusal text, compared byte for byte.
  const char* expected;  // "ok <compact JSON>" or "err <exact rejection text>"
};

std::string outcome_text(const lirvane::testing::CallOutcome& o) {
  return o.ok ? "ok " + o.value_text() : "err " + o.error;
}

// The "Command … not found" texts wrap the name as given. That is why a trailing blank yields two
// spaces and an empty name yields two spaces with nothing between them.
const Case cases[] = {
    // names
    {"an exact name", "get_fonts", "{}", R"(ok "get_fonts")"},
    {"a capitalised name", "Get_fonts", "{}", "err Command Get_fonts not found"},
    {"a trailing blank", "get_fonts ", "{}", "err Command get_fonts  not found"},
    {"a shortened name", "get_font", "{}", "err Command get_font not found"},
    {"an empty name", "", "{}", "err Command  not found"},
    {"a name longer than any", "capture_project_thumbnails", "{}", "err Command capture_project_thumbnails not found"},
    {"a name of a known length that is not listed", "get_fontz", "{}", "err Command get_fontz not found"},
    {"the longest name", "capture_project_thumbnail", "{}", R"(ok "capture_project_thumbnail")"},
    // count
    {"a count of 0", "get_usage_history", R"({"days":0})", R"(ok {"days":0})"},
    {"the largest count", "get_usage_history", R"({"days":4294967295})", R"(ok {"days":4294967295})"},
    {"a fractional count", "get_usage_history", R"({"days":30.5})",
     "err invalid args `days` for command `get_usage_history`: invalid type: floating point `30.5`, expected u32"},
    {"a negative count", "get_usage_history", R"({"days":-1})",
     "err invalid args `days` for command `get_usage_history`: invalid value: integer `-1`, expected u32"},
    {"a count past 32 bits", "get_usage_history", R"({"days":4294967296})",
     "err invalid args `days` for command `get_usage_history`: invalid value: integer `4294967296`, expected u32"},
    {"a missing count", "get_usage_history", "{}",
     "err invalid args `days` for command `get_usage_history`: command get_usage_history missing required key days"},
    {"a null count", "get_usage_history", R"({"days":null})",
     "err invalid args `days` for command `get_usage_history`: invalid type: null, expected u32"},
    // number
    {"a whole number is read as a float", "record_export", R"({"durationSecs":12})", R"(ok {"durationSecs":12.0})"},
    {"a missing number", "record_export", "{}",
     "err invalid args `durationSecs` for command `record_export`: command record_export missing required key durationSecs"},
    {"a null number", "record_export", R"({"durationSecs":null})",
     "err invalid args `durationSecs` for command `record_export`: invalid type: null, expected f64"},
    // optional flag
    {"an absent optional flag", "get_audio_waveform", R"({"path":"/a","buckets":10})",
     R"(ok {"path":"/a","buckets":10,"raw":null})"},
    {"a null optional flag", "get_audio_waveform", R"({"path":"/a","buckets":10,"raw":null})",
     R"(ok {"path":"/a","buckets":10,"raw":null})"},
    {"a given optional flag", "get_audio_waveform", R"({"path":"/a","buckets":10,"raw":true})",
     R"(ok {"path":"/a","buckets":10,"raw":true})"},
    {"a string for a flag is never quoted", "get_audio_waveform", R"({"path":"/a","buckets":10,"raw":"yes"})",
     "err invalid args `raw` for command `get_audio_waveform`: invalid type: string, expected a boolean"},
    // text, flag and decode order
    {"a text given as a number", "transcribe_whisper", R"({"videoPath":7})",
     "err invalid args `videoPath` for command `transcribe_whisper`: invalid type: integer `7`, expected a string"},
    {"the missing flag names its key twice", "transcribe_whisper",
     R"({"videoPath":"/v.mp4","model":"base","language":"en"})",
     "err invalid args `translate` for command `transcribe_whisper`: command transcribe_whisper missing required key translate"},
    {"the first failing key in decode order wins", "transcribe_whisper",
     R"({"videoPath":"/v.mp4","translate":"no","model":1})",
     "err invalid args `model` for command `transcribe_whisper`: invalid type: integer `1`, expected a string"},
    {"keys nobody asks for are ignored", "transcribe_whisper",
     R"({"videoPath":"/v.mp4","model":"base","language":"en","translate":false,"prompt":null,"zzz":1})",
     R"(ok {"videoPath":"/v.mp4","model":"base","language":"en","translate":false,"prompt":null})"},
    // optional counts, records and lists
    {"optional sizes set to null", "export_stream_start",
     R"({"videoPath":"/v","outputPath":"/o","fps":30,"outWidth":null,"outHeight":null})",
     R"(ok {"fps":30.0,"outWidth":null,"outHeight":null,"band":null,"background":null,"glass":null,"crop":null,"format":null,"keep":null,"audioFile":null,"bleeps":null})"},
    {"every optional given", "export_stream_start",
     R"({"videoPath":"/v","outputPath":"/o","fps":29.97,"outWidth":1080,"outHeight":1920,"band":[0,1500,1080,420],"background":"#000","glass":{"sigma":20,"opacity":0.5},"crop":{"x":0,"y":0,"w":1080,"h":1920},"format":"webm","keep":[[0,1.5],[2,3]],"audioFile":"/a.flac","bleeps":[]})",
     R"(ok {"fps":29.97,"outWidth":1080,"outHeight":1920,"band":[0,1500,1080,420],"background":"#000","glass":[20.0,0.5],"crop":[0,0,1080,1920],"format":"webm","keep":[[0.0,1.5],[2.0,3.0]],"audioFile":"/a.flac","bleeps":0})"},
    {"a band with a fractional x", "export_stream_start",
     R"({"videoPath":"/v","outputPath":"/o","fps":30,"band":{"x":10.5,"y":0,"w":1,"h":1}})",
     "err invalid args `band` for command `export_stream_start`: invalid type: floating point `10.5`, expected u32"},
    {"a format in capitals", "export_stream_start", R"({"videoPath":"/v","outputPath":"/o","fps":30,"format":"MP4"})",
     "err invalid args `format` for command `export_stream_start`: unknown variant, expected one of `mp4`, `prores`, `webm`, `png`"},
    {"a range of three numbers", "export_stream_start",
     R"({"videoPath":"/v","outputPath":"/o","fps":30,"keep":[[0,1],[1,2,3]]})",
     "err invalid args `keep` for command `export_stream_start`: invalid length 3, expected a tuple of size 2"},
    {"a range with a text end", "export_stream_start",
     R"({"videoPath":"/v","outputPath":"/o","fps":30,"bleeps":[[0,"1"]]})",
     "err invalid args `bleeps` for command `export_stream_start`: invalid type: string, expected f64"},
    {"a range list that is a number", "export_stream_start", R"({"videoPath":"/v","outputPath":"/o","fps":30,"keep":3})",
     "err invalid args `keep` for command `export_stream_start`: invalid type: integer `3`, expected a sequence"},
    // word lists and configurations
    {"words with extra keys", "translate_words",
     R"({"words":[{"text":"a","start":0,"end":1,"confidence":1,"hero":true}],"llm":{"provider":"groq","apiKey":"k","model":"m"},"sourceLanguage":"en","targetLanguage":"fr"})",
     R"(ok {"words":[{"text":"a","start":0.0,"end":1.0,"confidence":1.0}],"provider":"groq","target":"fr"})"},
    {"a null word list", "translate_words", R"({"words":null})",
     "err invalid args `words` for command `translate_words`: invalid type: null, expected a sequence"},
    {"an llm config without its key", "translate_words",
     R"({"words":[],"llm":{"provider":"groq","model":"m"},"sourceLanguage":"en","targetLanguage":"fr"})",
     "err invalid args `llm` for command `translate_words`: missing field `apiKey`"},
    {"a cleanup with the defaults", "enhance_audio", R"({"path":"/a","cleanup":{"enhance":true,"strength":"light","bleep":true}})",
     R"(ok {"strength":"light","hum":"off","slot":null})"},
    {"a cleanup without strength", "enhance_audio", R"({"path":"/a","cleanup":{"enhance":true}})",
     "err invalid args `cleanup` for command `enhance_audio`: missing field `strength`"},
    // JSON values
    {"a JSON value accepts null", "write_project", R"({"id":"p1","meta":{"a":[1]},"data":null})",
     R"(ok {"id":"p1","meta":{"a":[1]},"data":null})"},
    {"a JSON value may not be absent", "write_project", R"({"id":"p1","meta":{}})",
     "err invalid args `data` for command `write_project`: command write_project missing required key data"},
    // raw bodies
    {"a raw-body command called with JSON fails with its own text", "export_stream_frames", R"({"job":"x"})",
     "err Caption frames must be sent as raw bytes."},
    // escaping exceptions
    {"an exception in a quick command", "throwing_quick", "{}", "err Command throwing_quick failed unexpectedly: disk on fire"},
    {"an exception in a task", "throwing_task_1", "{}", "err Command throwing_task_1 failed unexpectedly: queue overflow"},
    {"a non-standard exception in a task", "throwing_task_2", "{}", "err Command throwing_task_2 failed unexpectedly."},
};

// Each case is called with its parsed arguments. SCOPED_TRACE labels a mismatch with the case's
// description, and the loop goes on after one, because EXPECT_EQ does not stop the test.
TEST(Dispatcher, MatchesDecodesAndReplies) {
  TestApp app(test_table());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome_text(app.call(c.name, json::parse(c.args))), c.expected);
  }
}

// Every row must be found by its exact name. The same name with one byte changed must then miss,
// which shows that lookup compares the whole name and not just its length or a prefix.
TEST(Dispatcher, EveryListedNameIsFoundAtItsLength) {
  for (const auto& row : test_table().rows()) {
    std::string name(row.name);
    const CommandRow* found = test_table().find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->name, name);
    // Flipping bit 0x20 of a lower-case letter swaps its case. For example, get_fonts becomes
    // get_fontS, and a trailing digit such as throwing_task_1's '1' becomes a control byte.
    name.back() ^= 0x20;  // same length, one byte different
    EXPECT_EQ(test_table().find(name), nullptr) << name;
  }
}

TEST(Dispatcher, RawBodyCarriesItsHeadersAndRefusesKeyedArguments) {
  TestApp app(test_table());
  // Every byte but one is NUL, so the expected count of 1048576 shows the body is passed whole and
  // not cut at the first zero byte.
  std::string body(1 << 20, '\0');
  body[12345] = '\x7f';
  auto frames = app.call_raw("export_stream_frames", body, {{"x-job", "job-1"}, {"x-enc", "deflate"}});
  EXPECT_EQ(outcome_text(frames), R"(ok {"job":"job-1","enc":"deflate","bytes":1048576})");

  // A command that reads keys refuses a bytes payload. The refusal names the first key it tried,
  // days.
  auto keyed = app.call_raw("get_usage_history", "abc");
  EXPECT_EQ(outcome_text(keyed),
            "err invalid args `days` for command `get_usage_history`: command get_usage_history expected a value for "
            "key days but the IPC call used a bytes payload");
}

// Relies on both rows writing last_thread before replying. The quick row must leave it equal to
// this thread's id; the task row must leave it different.
TEST(Dispatcher, QuickCommandsRunOnTheCallingThreadAndTasksElsewhere) {
  TestApp app(test_table());
  ASSERT_TRUE(app.call("get_usage_history", {{"days", 3}}).ok);
  EXPECT_EQ(last_thread, std::this_thread::get_id());
  ASSERT_TRUE(app.call("record_export", {{"durationSecs", 3}}).ok);
  EXPECT_NE(last_thread, std::this_thread::get_id());
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  TestApp app(test_table());
  bool replied = false;
  Call call;
  call.name = "get_fonts2";
  // For an unknown name, invoke_handler returns false and the reply callback is never called. This
  // is unlike app.call, whose reply text the name tests check.
  EXPECT_FALSE(invoke_handler(test_table(), app.services(), std::move(call), [&](Reply) { replied = true; }));
  EXPECT_FALSE(replied);
}

TEST(DispatcherDeath, ATableWithABadRowDoesNotStart) {
  // Building a CommandTable with a bad row is expected to end the process with the quoted message.
  // This happens at construction, so table is never used.
  auto build = [](const char* a, const char* b) {
    CommandRegistry r;
    r.add({a, Kind::quick, [](Invocation&) -> Reply { return nullptr; }});
    r.add({b, Kind::quick, [](Invocation&) -> Reply { return nullptr; }});
    CommandTable table(std::move(r));
  };
  EXPECT_DEATH(build("get_fonts", "get_fonts"), "get_fonts is listed twice");
  // "short" is 5 bytes, below the 9-to-25 range of the listed names, so the second row is refused
  // even though its name is unique.
  EXPECT_DEATH(build("get_fonts", "short"), "short has a name of 9 to 25 bytes");
}

// Opens once; waiting on it blocks until then.
class Gate {
 public:
  // The flag is set under the lock and all waiters are woken. Every task blocked in wait resumes,
  // not just one.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate makes wait return at once if open ran earlier, and it absorbs spurious
    // wakeups.
    changed_.wait(lock, [&] { return open_; });
  }
  // The gates are globals that outlive each test, so a test resets the ones it uses before
  // starting a call that waits on them.
  void reset() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Takes the lock so it reads a value written by a task on another thread.
  bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Shared between outliving_table's static rows and the tests, which is why the rows can reach them
// without captures.
Gate stoppable_gate;    // opened by the table's shutdown hook
Gate unstoppable_gate;  // opened by the test only
Gate task_ended;

// After its gate, a task uses the app it was called on: its emitter and its data folder.
Reply use_the_app_after(Gate& gate, Invocation& in) {
  // Blocks until the gate opens. Everything after this touches the app, so it is only valid while
  // that app and its folder still exist.
  gate.wait();
  in.app().emit("task-ended", ordered_json{{"command", in.command()}});
  std::ofstream(in.app().data_dir / "late.txt") << "written after the call gave up";
  // Opened last, after the file write, so a test that waits on task_ended can then check for the
  // file.
  task_ended.open();
  return nullptr;
}

const CommandTable& outliving_table() {
  static const CommandTable table = [] {
    CommandRegistry r;
    // Both rows run as tasks, so each call's reply waits on a thread other than the test's own.
    r.add({"stoppable_task", Kind::task, [](Invocation& in) { return use_the_app_after(stoppable_gate, in); }});
    r.add({"unstoppable_task", Kind::task, [](Invocation& in) { return use_the_app_after(unstoppable_gate, in); }});
    // The shutdown hook releases only stoppable_gate. unstoppable_task stays blocked until a test
    // opens its gate directly.
    r.on_shutdown([](Services&) { stoppable_gate.open(); });
    return CommandTable(std::move(r));
  }();
  return table;
}

// The failures the body reports on this thread, instead of failing the test with them.
template <typename Body>
std::vector<std::string> failures_of(Body&& body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Runs with the fake reporter installed. Failures raised on this thread, including those from
    // a TestApp destroyed at the end of body, are collected instead of failing the test. The
    // reporter's scope ends before results is read.
    body();
  }
  std::vector<std::string> out;
  for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i).message());
  return out;
}

bool mentions(const std::vector<std::string>& failures, const std::string& text) {
  // A plain substring search, so a check can match part of a longer failure message.
  return std::any_of(failures.begin(), failures.end(), [&](const std::string& f) { return f.find(text) != std::string::npos; });
}

// A call whose reply the test stopped waiting for: its task still runs with the app's services
// and folder, so the app, when it goes, stops what it can (the shutdown hooks, as closing the
// window does) and waits for the task to end.
TEST(TestAppCalls, ATaskThatOutlivesItsCallEndsBeforeTheAppGoes) {
  stoppable_gate.reset();
  task_ended.reset();
  std::filesystem::path root;
  // The app is created and destroyed inside the lambda, so failures reported by its teardown are
  // captured along with those from the call.
  auto failures = failures_of([&] {
    TestApp app(outliving_table());
    root = app.root();
    // With a 50 ms limit, the call stops waiting quickly while the task stays blocked on its gate.
    app.set_reply_limit(std::chrono::milliseconds(50));
    auto out = app.call("stoppable_task");
    EXPECT_EQ(out.error, "no reply");
    EXPECT_EQ(app.unfinished_calls(), std::vector<std::string>{"stoppable_task"});
    app.set_reply_limit(std::chrono::minutes(5));  // how long the app waits when it goes
  });
  // Exactly one failure is expected, the unanswered call. The EXPECT_EQs inside passed, and
  // teardown reported nothing, because the task ended in time.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(mentions(failures, "the command never replied")) << failures[0];
  // By the time the app is gone, its shutdown hook opened stoppable_gate and its teardown waited
  // for the task. That means task_ended must already be open here.
  EXPECT_TRUE(task_ended.is_open()) << "the task ended while the app and its folder were still there";
  stoppable_gate.open();  // without the wait, the task would only now run, into the freed app
  task_ended.wait();
  // The folder must be gone even though the task wrote late.txt into it before the app finished.
  EXPECT_FALSE(std::filesystem::exists(root)) << "the folder is removed after the task wrote into it";
}

// A task that nothing stops and that outlasts the wait too: the app fails the test and leaves its
// services and folder to the task rather than freeing them under it.
TEST(TestAppCalls, ATaskStillRunningWhenTheAppGivesUpKeepsItsServices) {
  unstoppable_gate.reset();
  task_ended.reset();
  std::filesystem::path root;
  auto failures = failures_of([&] {
    TestApp app(outliving_table());
    root = app.root();
    app.set_reply_limit(std::chrono::milliseconds(50));
    EXPECT_EQ(app.call("unstoppable_task").error, "no reply");
  });
  // Two failures are expected, in order: the unanswered call, then teardown listing the task that
  // was still blocked.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(mentions({failures[0]}, "the command never replied")) << failures[0];
  EXPECT_TRUE(mentions({failures[1]}, "calls still running when the test app went: unstoppable_task")) << failures[1];
  unstoppable_gate.open();
  task_ended.wait();
  // The folder was left in place, so the released task's write succeeds and the file can be
  // checked.
  EXPECT_TRUE(std::filesystem::exists(root / "data" / "late.txt")) << "the task wrote into the folder left to it";
  // The app left the folder behind, so the test removes it itself.
  std::filesystem::remove_all(root);
}

// The application's own table: what is built so far.
TEST(CommandTable, CancelEnhanceCancelsTheSlotAndAlwaysResolvesNull) {
  TestApp app;
  auto& enhancer = app.services().enhancer;
  // Installs a fresh token in a slot, under the enhancer's mutex as the command would. The token
  // is returned so the test can check afterwards whether it was cancelled.
  auto arm = [&](const std::string& slot) {
    auto token = std::make_shared<CancelToken>();
    std::lock_guard lock(enhancer.mutex);
    enhancer.slots[slot] = token;
    return token;
  };
  struct SlotCase {
    const char* what;
    const char* args;
    const char* cancelled_slot;  // the slot whose token must be cancelled and removed
  };
  const SlotCase slot_cases[] = {
      {"no arguments", "{}", "preview"},
      {"a null slot", R"({"slot":null})", "preview"},
      {"a named slot", R"({"slot":"batch"})", "batch"},
  };
  // Each case arms both slots, so it can see that only the chosen one is cancelled and removed
  // while the other is left alone. An absent or null slot selects "preview".
  for (const auto& c : slot_cases) {
    SCOPED_TRACE(c.what);
    auto preview = arm("preview");
    auto batch = arm("batch");
    auto out = app.call("cancel_enhance", json::parse(c.args));
    EXPECT_EQ(outcome_text(out), "ok null");
    const bool preview_expected = std::string(c.cancelled_slot) == "preview";
    EXPECT_EQ(preview->is_cancelled(), preview_expected);
    EXPECT_EQ(batch->is_cancelled(), !preview_expected);
    std::lock_guard lock(enhancer.mutex);
    EXPECT_EQ(enhancer.slots.count(c.cancelled_slot), 0u);
    EXPECT_EQ(enhancer.slots.size(), 1u);
    // Cleared under the same lock, so the next case starts with no slots.
    enhancer.slots.clear();
  }
  // A slot with nothing armed still replies null, the same as a slot that was cancelled.
  EXPECT_EQ(outcome_text(app.call("cancel_enhance", {{"slot", "transcribe"}})), "ok null");  // nothing running there
  EXPECT_EQ(outcome_text(app.call("cancel_enhance", {{"slot", 5}})),
            "err invalid args `slot` for command `cancel_enhance`: invalid type: integer `5`, expected a string");
}

// The real table matches names exactly. Near misses by case, a trailing blank or a missing letter
// answer not found, just like an unknown name.
TEST(CommandTable, CommandsNotBuiltYetAnswerNotFound) {
  TestApp app;
  // An empty argument object is passed, since a name that is not found never reaches argument
  // decoding.
  for (const char* name : {"Cancel_enhance", "cancel_enhance ", "cancel_enhanc", "no_such_command"}) {
    EXPECT_EQ(outcome_text(app.call(name)), std::string("err Command ") + name + " not found");
  }
}

}  // namespace
