// Polish filter chains, the loudness gain, loudnorm's report and progress lines.
#include "enhance/polish.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace lirvane::enhance {
namespace {

using records::Cleanup;
using records::Hum;

// A high-pass at 80 Hz, a 3 dB lift at 4 kHz, a compressor and a de-esser, in that order.
const std::string kBoost =
    "highpass=f=80:p=2,equalizer=f=4000:t=q:w=0.9:g=3,"
    "acompressor=threshold=0.1:ratio=3:attack=8:release=150:knee=4:makeup=1.6,deesser=i=0.4:m=0.5:f=0.5";
// The 0.84 limiter follows the loudness gain; the 0.95 limiter ends boost without loudness.
const std::string kLimit84 = "alimiter=limit=0.84:attack=5:release=50:level=false:latency=true";
const std::string kLimit95 = "alimiter=limit=0.95:attack=5:release=50:level=false:latency=true";
// Six notches at 60 Hz and its multiples up to 360 Hz.
const std::string kHum60 =
    "bandreject=f=60:t=q:w=12,bandreject=f=120:t=q:w=12,bandreject=f=180:t=q:w=12,"
    "bandreject=f=240:t=q:w=12,bandreject=f=300:t=q:w=12,bandreject=f=360:t=q:w=12";
// Six notches at 50 Hz and its multiples up to 300 Hz.
const std::string kHum50 =
    "bandreject=f=50:t=q:w=12,bandreject=f=100:t=q:w=12,bandreject=f=150:t=q:w=12,"
    "bandreject=f=200:t=q:w=12,bandreject=f=250:t=q:w=12,bandreject=f=300:t=q:w=12";

// A missing gain means the measuring pass, which adds no volume or limiter. The order is resample,
// hum, boost, volume, limiter, and enhance adds no filter. Gains are printed with two decimals, so
// -3.456 becomes -3.46.
TEST(EnhancePolishChain, EachOptionSetGivesItsChain) {
  struct Case {
    const char* what;
    Cleanup options;
    std::optional<double> gain;
    std::string chain;
  } cases[] = {
      {"hum 60 alone", {.hum = Hum::hz60}, std::nullopt, "aresample=48000," + kHum60},
      {"hum 50 alone", {.hum = Hum::hz50}, std::nullopt, "aresample=48000," + kHum50},
      {"boost alone", {.boost = true}, std::nullopt, "aresample=48000," + kBoost + "," + kLimit95},
      {"boost and loudness, measuring", {.boost = true, .loudness = true}, std::nullopt,
       "aresample=48000," + kBoost},
      {"boost and loudness, writing", {.boost = true, .loudness = true}, 6.0,
       "aresample=48000," + kBoost + ",volume=6.00dB," + kLimit84},
      {"loudness alone, measuring", {.loudness = true}, std::nullopt, "aresample=48000"},
      {"loudness alone, zero gain", {.loudness = true}, 0.0, "aresample=48000,volume=0.00dB," + kLimit84},
      {"loudness, negative gain", {.loudness = true}, -3.456, "aresample=48000,volume=-3.46dB," + kLimit84},
      {"everything", {.enhance = true, .hum = Hum::hz50, .boost = true, .loudness = true}, 24.0,
       "aresample=48000," + kHum50 + "," + kBoost + ",volume=24.00dB," + kLimit84},
      {"denoise only", {.enhance = true}, std::nullopt, "aresample=48000"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_polish_filters(c.options, c.gain), c.chain) << c.what;
}

TEST(EnhancePolishChain, DecimalCommaLocaleDoesNotLeakIntoTheChain) {
  // The string setlocale returns may be overwritten by the next call, so it is copied first.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
  const std::string chain = build_polish_filters({.loudness = true}, 1.5);
  // The locale is restored before the check, so a failure does not leave later tests under a comma
  // locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(chain, "aresample=48000,volume=1.50dB," + kLimit84);
}

// Gain is -14 minus the measured value, clamped to [-30, 24]. So -20 gives 6, -15.5 gives 1.5, and
// 20 would give -34 but is capped at -30. Anything below -70, either infinity and NaN give 0.
TEST(EnhancePolishGain, MeasuredLoudnessToGain) {
  struct Case {
    double measured, gain;
  } cases[] = {
      {-20, 6},  {-14, 0},   {-40, 24},       {-38, 24},       {20, -30},     {16, -30},
      {-70, 24}, {-70.01, 0}, {-INFINITY, 0}, {INFINITY, 0},   {NAN, 0},      {-15.5, 1.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(loudness_gain(c.measured), c.gain) << c.measured;
}

std::string fixture(const char* name) {
  // Reads from the LIRVANE_ENHANCE_FIXTURES folder; an empty read flags a missing fixture.
  std::ifstream in(std::string(LIRVANE_ENHANCE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

TEST(EnhanceLoudnorm, CapturedOutputOfFfmpeg) {
  // A tone, digital silence, and a file whose name and title tag hold braces and even a
  // JSON-like "input_i" before loudnorm's own report.
  EXPECT_EQ(parse_loudnorm(fixture("loudnorm_tone.log")), -31.75);
  // Digital silence is reported as minus infinity, which still parses, and its gain is 0.
  auto silent = parse_loudnorm(fixture("loudnorm_silent.log"));
  ASSERT_TRUE(silent.has_value());
  EXPECT_TRUE(std::isinf(*silent) && *silent < 0);
  EXPECT_EQ(loudness_gain(*silent), 0);
  EXPECT_EQ(parse_loudnorm(fixture("loudnorm_braces.log")), -21.85);
}

// input_i must be a JSON string holding a number, and only the last complete object counts. Blanks
// are trimmed, and "inf" is read as minus infinity.
TEST(EnhanceLoudnorm, UnusableReports) {
  struct Case {
    const char* what;
    std::string log;
    std::optional<double> value;
  } cases[] = {
      {"no braces", "Input #0, wav\nsize=N/A\n", std::nullopt},
      {"never closed", "[Parsed_loudnorm_1]\n{\n\t\"input_i\" : \"-20.00\",\n", std::nullopt},
      {"number instead of text", "{\"input_i\": -20}", std::nullopt},
      {"no input_i", "{\"output_i\": \"-20\"}", std::nullopt},
      {"text that is no number", "{\"input_i\": \"loud\"}", std::nullopt},
      {"blanks around the number", "{\"input_i\": \" -23.5 \"}", -23.5},
      {"positive infinity counts as minus", "{\"input_i\": \"inf\"}", -INFINITY},
      {"an earlier object is not the report", "{\"input_i\": \"-1\"} tail {\"input_i\": \"-9\"}", -9},
      {"a broken brace after the report", "{\"input_i\": \"-9\"} name{x}", -9},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_loudnorm(c.log), c.value) << c.what;
}

// Keeps the last four lines, joined by single spaces. A final newline adds no empty line and CR is
// dropped, but an empty line inside keeps its place and gives two spaces.
TEST(EnhancePolishLog, LastLinesJoined) {
  struct Case {
    std::string text;
    std::string joined;
  } cases[] = {
      {"a\nb\nc\nd\ne\nf\n", "c d e f"},
      {"a\nb\nc\nd\ne\nf", "c d e f"},
      {"only\n", "only"},
      {"one\ntwo", "one two"},
      {"", ""},
      {"a\r\nb\r\n", "a b"},
      {"a\n\nb\n", "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_lines(c.text, 4), c.joined) << c.text;
}

// out_time_us is in microseconds: 5,000,000 over 10 s is 50. Values past the end cap at 99 and
// negative ones floor at 0. Other keys, N/A or a zero duration give nothing.
TEST(EnhancePolishProgress, OutTimeLines) {
  struct Case {
    const char* line;
    double duration;
    std::optional<double> pct;
  } cases[] = {
      {"out_time_us=5000000", 10, 50},      {"out_time_us= 2500000 ", 10, 25},
      {"out_time_us=20000000", 10, 99},     {"out_time_us=-5", 10, 0},
      {"out_time_us=N/A", 10, std::nullopt}, {"out_time_ms=5000000", 10, std::nullopt},
      {"progress=end", 10, std::nullopt},   {"out_time_us=5000000", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_percent(c.line, c.duration), c.pct) << c.line;
}

TEST(EnhancePolishArgs, BothPasses) {
  // The measuring pass appends loudnorm's JSON report to the chain and discards the audio into the
  // null muxer. -progress pipe:1 sends progress lines to stdout.
  EXPECT_EQ(measure_pass_args("/v/a.mp4", "aresample=48000", 2),
            (std::vector<std::string>{"-nostdin", "-hide_banner", "-nostats", "-v", "info", "-progress", "pipe:1",
                                      "-i", "/v/a.mp4", "-vn", "-map", "0:a:0", "-af",
                                      "aresample=48000,loudnorm=print_format=json", "-ac", "2", "-f", "null", "-"}));
  // The writing pass overwrites with -y and encodes FLAC into the given path.
  EXPECT_EQ(write_pass_args("/v/a.mp4", "aresample=48000", 1, "/c/x.part.flac"),
            (std::vector<std::string>{"-nostdin", "-hide_banner", "-nostats", "-v", "info", "-progress", "pipe:1",
                                      "-y", "-i", "/v/a.mp4", "-vn", "-map", "0:a:0", "-af", "aresample=48000",
                                      "-ac", "1", "-c:a", "flac", "/c/x.part.flac"}));
}

}  // namespace
}  // namespace lirvane::enhance
