#pragma once
// Local calendar dates in the computer's time zone ("%Y-%m-%d" and "%Y-%m"), formatted without
// the C locale (GTK sets the user's locale) and with day arithmetic on the civil calendar, so a
// daylight-saving change never skips or repeats a date; and UTC timestamps in the interface's form.
#include <charconv>
#include <chrono>
#include <ctime>
#include <string>

namespace lirvane {

struct LocalDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};

inline LocalDate local_date(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

// The date `days` calendar days before `date` (negative goes forward).
inline LocalDate days_before(LocalDate date, int days) {
  using namespace std::chrono;
  sys_days d = year_month_day{year{date.year}, month{date.month}, day{date.day}};
  year_month_day r{d - std::chrono::days{days}};
  return {static_cast<int>(r.year()), static_cast<unsigned>(r.month()), static_cast<unsigned>(r.day())};
}

namespace detail {
inline void append_padded(std::string& out, long value, int width) {
  char buf[24];
  bool negative = value < 0;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, negative ? -value : value);
  if (negative) out += '-';
  for (int n = static_cast<int>(end - buf); n < width; ++n) out += '0';
  out.append(buf, end);
}
}  // namespace detail

// "2025-03-07"
inline std::string format_day(LocalDate date) {
  std::string out;
  detail::append_padded(out, date.year, 4);
  out += '-';
  detail::append_padded(out, date.month, 2);
  out += '-';
  detail::append_padded(out, date.day, 2);
  return out;
}

// "2025-03"
inline std::string format_month(LocalDate date) { return format_day(date).substr(0, 7); }

// "2024-05-01T10:00:00.000Z": a moment in UTC with milliseconds, the form of the interface's
// timestamps.
inline std::string format_utc_millis(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(at);
  auto day = floor<days>(ms);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> time{ms - day};
  std::string out = format_day({static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day())});
  out += 'T';
  detail::append_padded(out, time.hours().count(), 2);
  out += ':';
  detail::append_padded(out, time.minutes().count(), 2);
  out += ':';
  detail::append_padded(out, static_cast<long>(time.seconds().count()), 2);
  out += '.';
  detail::append_padded(out, static_cast<long>(time.subseconds().count()), 3);
  out += 'Z';
  return out;
}

}  // namespace lirvane
