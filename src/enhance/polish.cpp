/*
 * Builds FFmpeg filter chains and argument lists for sound clean-up, and runs them. polish_audio
 * drives one or two passes through run_pass. With loudness on, a measuring pass appends loudnorm,
 * parse_loudnorm reads the integrated loudness from its log, and loudness_gain turns it into a
 * volume step for the writing pass; otherwise only the writing pass runs. run_pass reads FFmpeg's
 * progress lines from standard output, turns them into percentages with progress_percent, and
 * checks the cancel token on each line. The writing pass produces FLAC in a temporary file that
 * replaces the output only when the pass succeeds.
 */
#include "enhance/polish.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>

#include "base/json.h"
#include "base/number.h"
#include "base/process.h"
#include "base/utf8.h"
#include "enhance/cache.h"
#include "media/tools.h"

namespace lirvane::enhance {

namespace {

constexpr double kTargetLufs = -14.0;

// A peak limiter with the given linear ceiling: 0.84 after a loudness gain, 0.95 after boost
// alone.
std::string limiter(double limit) {
  return "alimiter=limit=" + format_double(limit) + ":attack=5:release=50:level=false:latency=true";
}

// -progress pipe:1 sends key=value progress lines to standard output, where run_pass reads them.
// -nostdin stops FFmpeg from reading standard input.
std::vector<std::string> pass_prefix() {
  return {"-nostdin", "-hide_banner", "-nostats", "-v", "info", "-progress", "pipe:1"};
}

// One FFmpeg pass: progress from standard output, the log drained on a thread of its own.
// Returns the log (invalid UTF-8 repaired to U+FFFD).
Result<std::string> run_pass(const PolishJob& job, const std::vector<std::string>& args,
                             const std::function<double(double)>& map_percent) {
  SpawnOptions options;
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto child = Child::spawn(job.ffmpeg, args, options);
  if (!child) return fail("FFmpeg could not start: " + child.error());
  if (!child->stderr_pipe()) return fail("No log from ffmpeg");
  // The log is drained while progress is being read, so FFmpeg is not held up by a full log pipe.
  StreamDrain drain(std::move(child->stderr_pipe()));
  if (!child->stdout_pipe()) return fail("No progress from ffmpeg");

  Fd progress = std::move(child->stdout_pipe());
  LineReader lines(progress.get());
  double last = -1;
  while (auto line = lines.next()) {
    // Cancellation is checked once per progress line. The child is killed and waited for before
    // returning.
    if (cancelled(job.token)) {
      child->kill();
      child->wait();
      return fail(kCancelledText);
    }
    // Progress is sent only after a rise of at least 1 point. map_percent places this pass within
    // the job's overall 0 to 100 range.
    if (auto pct = progress_percent(*line, job.duration); pct && *pct - last >= 1) {
      send_progress(job.progress, "polish", map_percent(*pct));
      last = *pct;
    }
  }
  progress.reset();
  const ExitStatus status = child->wait();
  const std::string log = utf8_repair(drain.finish());
  // Checked again after exit, so a job cancelled during its last lines reports cancellation rather
  // than FFmpeg's status.
  if (cancelled(job.token)) return fail(kCancelledText);
  if (!status.success()) return fail("FFmpeg could not polish the sound: " + last_lines(log, 4));
  return log;
}

}  // namespace

// Hum removal adds notches at the first six harmonics: 50 to 300 Hz for hz50, 60 to 360 Hz
// otherwise. With loudness on, the volume step and the 0.84 limiter are added only when a gain is
// given, so the measuring chain ends before them. Boost without loudness gets a 0.95 limiter
// instead.
std::string build_polish_filters(const records::Cleanup& options, std::optional<double> gain_db) {
  std::vector<std::string> items{"aresample=48000"};
  if (options.hum != records::Hum::off) {
    const int base = options.hum == records::Hum::hz50 ? 50 : 60;
    for (int k = 1; k <= 6; ++k) items.push_back("bandreject=f=" + format_int(base * k) + ":t=q:w=12");
  }
  if (options.boost) {
    items.push_back("highpass=f=80:p=2");
    items.push_back("equalizer=f=4000:t=q:w=0.9:g=3");
    items.push_back("acompressor=threshold=0.1:ratio=3:attack=8:release=150:knee=4:makeup=1.6");
    items.push_back("deesser=i=0.4:m=0.5:f=0.5");
  }
  if (options.loudness) {
    if (gain_db) {
      items.push_back("volume=" + format_fixed(*gain_db, 2) + "dB");
      items.push_back(limiter(0.84));
    }
  } else if (options.boost) {
    items.push_back(limiter(0.95));
  }
  std::string chain;
  for (const auto& item : items) {
    if (!chain.empty()) chain += ',';
    chain += item;
  }
  return chain;
}

double loudness_gain(double integrated_lufs) {
  // Near silence (below -70 LUFS, or minus infinity from parse_loudnorm) gets no gain. For
  // example, -23 LUFS gives +9 dB, while -50 would give +36 dB and is clamped to +24 dB.
  if (!std::isfinite(integrated_lufs) || integrated_lufs < -70) return 0;
  return std::clamp(kTargetLufs - integrated_lufs, -30.0, 24.0);
}

std::optional<double> parse_loudnorm(std::string_view log) {
  // loudnorm prints its JSON at the very end; braces earlier in the log (a file name, a
  // tag) must not be taken for it, so candidates are tried from the last "{" backwards.
  for (std::size_t open = log.rfind('{'); open != std::string_view::npos;
       open = open == 0 ? std::string_view::npos : log.rfind('{', open - 1)) {
    const std::size_t close = log.find('}', open);
    if (close == std::string_view::npos) continue;
    json object = parse_json(log.substr(open, close - open + 1));
    if (object.is_discarded() || !object.is_object()) continue;
    auto it = object.find("input_i");
    // The first candidate that parses as an object decides the result. If it has no string
    // input_i, the search stops rather than moving on to earlier braces.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const std::string text = it->get<std::string>();
    // Any text containing "inf" becomes minus infinity, which loudness_gain turns into 0 dB.
    if (text.find("inf") != std::string::npos) return -INFINITY;
    auto value = parse_double(trim_white_space(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Splits on '\n' and drops a trailing '\r' from each line. For example, "a\r\nb\nc\n" with count 2
// gives "b c".
std::string last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += ' ';
    out += lines[i];
  }
  return out;
}

std::optional<double> progress_percent(std::string_view line, double duration) {
  constexpr std::string_view key = "out_time_us=";
  if (!line.starts_with(key)) return std::nullopt;
  auto us = parse_double(trim_white_space(line.substr(key.size())));
  // The value is in microseconds. For example, 30,000,000 for a 60-second source gives 50. Values
  // past the end are held at 99, so 100 is sent only by polish_audio.
  if (!us || !std::isfinite(*us) || !(duration > 0)) return std::nullopt;
  return std::clamp(*us / 1'000'000.0 / duration * 100.0, 0.0, 99.0);
}

// Uses only the first audio stream (-vn, 0:a:0) and sends the output to the null muxer. Only the
// loudnorm report in the log is used.
std::vector<std::string> measure_pass_args(const std::string& input, const std::string& chain, int channels) {
  auto args = pass_prefix();
  args.insert(args.end(), {"-i", media::input_arg(input), "-vn", "-map", "0:a:0", "-af",
                           chain + ",loudnorm=print_format=json", "-ac", format_int(channels), "-f", "null", "-"});
  return args;
}

// -y lets FFmpeg overwrite the temporary file that polish_audio creates beforehand.
std::vector<std::string> write_pass_args(const std::string& input, const std::string& chain, int channels,
                                         const std::string& output) {
  auto args = pass_prefix();
  args.insert(args.end(), {"-y", "-i", media::input_arg(input), "-vn", "-map", "0:a:0", "-af", chain, "-ac",
                           format_int(channels), "-c:a", "flac", media::input_arg(output)});
  return args;
}

Result<void> polish_audio(const PolishJob& job) {
  std::optional<double> gain;
  std::function<double(double)> write_map = [](double pct) { return pct; };
  // The measuring chain is built without a gain, so it holds the write chain's filters minus the
  // volume step and limiter. The measuring pass reports 0 to 50, and the writing pass reports 50
  // to 100.
  if (job.options.loudness) {
    auto log = run_pass(job, measure_pass_args(job.input, build_polish_filters(job.options, std::nullopt), job.channels),
                        [](double pct) { return pct * 0.5; });
    if (!log) return std::move(log).take_error();
    auto integrated = parse_loudnorm(*log);
    if (!integrated) return fail("The loudness could not be measured.");
    gain = loudness_gain(*integrated);
    write_map = [](double pct) { return 50 + pct * 0.5; };
  }

  // FFmpeg writes under part_flac_name, and the result is moved onto the output only after the
  // pass succeeds. A failed or cancelled pass therefore never writes to the output path.
  const std::filesystem::path temp = part_flac_name(job.output);
  std::error_code ec;
  if (auto made = create_private_file(temp); !made) return fail("FFmpeg could not polish the sound: " + made.error());
  auto written = run_pass(job, write_pass_args(job.input, build_polish_filters(job.options, gain), job.channels,
                                               temp.string()),
                          write_map);
  if (!written) {
    // The temporary file is removed after any pass failure, including cancellation. An error from
    // the removal is ignored.
    std::filesystem::remove(temp, ec);
    return std::move(written).take_error();
  }
  if (auto moved = replace_file(temp, job.output); !moved) return moved;
  // 100 is sent only here, after the move, since progress_percent stops at 99.
  send_progress(job.progress, "polish", 100);
  return {};
}

}  // namespace lirvane::enhance
