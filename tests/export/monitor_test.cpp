// Progress reports and FFmpeg's last error lines.
#include <gtest/gtest.h>

#include "export/monitor.h"

namespace lirvane::exporting {
namespace {

// Each case feeds its steps in order to one fresh tracker, so whether a step reports depends on
// what earlier steps reported. With length 100, 10 s reports 10. At 10.25 s the rise is only 0.25,
// so nothing is reported. At 10.5 s the rise reaches half a point and 10.5 is reported. Times past
// the length stay at 99, as does any time when the length is 0.
TEST(ExportMonitor, ProgressReportsTable) {
  struct Step {
    const char* line;
    std::optional<double> percent;  // the report, or none
  };
  struct C {
    const char* name;
    double length;
    std::vector<Step> steps;
  } table[] = {
      {"half way, then the same value under the other key",
       10,
       {{"out_time_us=5000000", 50}, {"out_time_ms=5000000", std::nullopt}, {"out_time_us=N/A", std::nullopt}}},
      {"the first value of zero is reported", 10, {{"out_time_us=0", 0}, {"out_time_us=10000", std::nullopt}}},
      {"past the end stays at 99", 10, {{"out_time_us=20000000", 99}, {"out_time_us=30000000", std::nullopt}}},
      {"a rise of exactly half a point is reported", 100,
       {{"out_time_us=10000000", 10}, {"out_time_us=10250000", std::nullopt}, {"out_time_us=10500000", 10.5}}},
      {"a drop is never reported", 10, {{"out_time_us=5000000", 50}, {"out_time_us=1000000", std::nullopt}}},
      {"an output of no length reports 99 for any time", 0, {{"out_time_us=1", 99}}},
      {"negative times count as zero", 10, {{"out_time_us=-5", 0}}},
      {"surrounding blanks and a plus sign are read", 10, {{"out_time_us= +2000000 ", 20}}},
      {"other lines are ignored", 10,
       {{"frame=10", std::nullopt}, {"out_time=00:00:01.000000", std::nullopt}, {"out_time_us=", std::nullopt},
        {"out_time_us=12x", std::nullopt}, {"progress=continue", std::nullopt}}},
      {"an overflowing number is ignored", 10, {{"out_time_us=99999999999999999999", std::nullopt}}},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    ProgressTracker tracker(c.length);
    for (const Step& s : c.steps) {
      auto p = tracker.feed(s.line);
      // Checking presence first stops the case before s.percent is dereferenced when it holds no
      // value.
      ASSERT_EQ(p.has_value(), s.percent.has_value()) << s.line;
      if (p) EXPECT_DOUBLE_EQ(p->percent, *s.percent) << s.line;
    }
  }
}

// The microsecond count 2500000 becomes 2.5 seconds, carried next to the 25 percent it gives on a
// 10 second length.
TEST(ExportMonitor, ProgressCarriesSecondsEncoded) {
  ProgressTracker tracker(10);
  auto p = tracker.feed("out_time_us=2500000");
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->current_time, 2.5);
}

TEST(ExportMonitor, TailLinesTable) {
  std::string twenty;
  // Every third line is followed by a CRLF, a line of blanks and an empty line, so the last 8
  // lines must be counted past that padding.
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n   \n\n" : "\n");
  struct C {
    std::string bytes;
    std::size_t n;
    std::string expect;
  } table[] = {
      {twenty, 8, "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20"},
      {"a\r\nb\r\n", 8, "a\nb"},
      {"  kept as is  \n\t\n", 8, "  kept as is  "},
      {"no final newline", 8, "no final newline"},
      {"", 8, ""},
      {"bad \xFF byte\n", 8, "bad \xEF\xBF\xBD byte"},
      {"x\ny\nz\n", 2, "y\nz"},
  };
  // The rows expect CRLF turned into LF and whitespace-only lines dropped. Blanks inside a kept
  // line stay, a missing final newline is tolerated, and an invalid byte is replaced rather than
  // dropped.
  for (const C& c : table) EXPECT_EQ(tail_lines(c.bytes, c.n), c.expect);
}

}  // namespace
}  // namespace lirvane::exporting
