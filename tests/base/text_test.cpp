/*
 * Tests the text helpers: UTF-8 validation, repair and truncation; decoding HTTP bodies by
 * byte-order mark or declared charset; version-4 UUIDs; OS error text; and number parsing and
 * formatting that ignore the locale. Most tests are tables of cases fed through one function, with
 * each failure labelled by its input.
 */
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "base/charset.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "support/decimal_comma_locale.h"

namespace lirvane {
namespace {

TEST(Utf8, InvalidSequencesAreRepairedToReplacementCharacters) {
  // The replacement character U+FFFD encoded in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + fffd + "b"},                        // a byte that never starts a sequence
      {"a\xC3", "a" + fffd},                                  // truncated at the end
      {"\xE2\x82" "x", fffd + "x"},                           // truncated three-byte: one replacement
      {"\xC0\xAF", fffd + fffd},                              // overlong form: each byte on its own
      {"\xED\xA0\x80", fffd + fffd + fffd},                   // UTF-16 surrogate encoded in UTF-8
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},        // above U+10FFFF
      {"\x80\x80", fffd + fffd},                              // stray continuation bytes
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)}, // NUL is valid
  };
  // Three rules are checked for each case: repair gives the expected text, input counts as valid
  // exactly when repair leaves it unchanged, and repaired text is always valid. A truncated
  // sequence collapses to one replacement, while overlong, surrogate and out-of-range forms get
  // one replacement per byte.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_repair(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_repair(c.in)));
  }
}

TEST(Utf8, TruncationStopsAtACharacterBoundary) {
  // The string is 7 bytes: two ASCII bytes, a two-byte é and a three-byte €. A limit of 6 would
  // cut the € after its first byte, so the result falls back to 4 bytes. A limit of 3 cuts inside
  // the é, so the result falls back to 2.
  const std::string s = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €
  EXPECT_EQ(utf8_truncate(s, 100), s);
  EXPECT_EQ(utf8_truncate(s, 7), s);
  EXPECT_EQ(utf8_truncate(s, 6), "ab\xC3\xA9");
  EXPECT_EQ(utf8_truncate(s, 4), "ab\xC3\xA9");
  EXPECT_EQ(utf8_truncate(s, 3), "ab");
  EXPECT_EQ(utf8_truncate(s, 0), "");
}

// The table sets the precedence: a byte-order mark beats any declared charset, then a declared
// charset applies, and a missing, unknown or malformed charset falls back to UTF-8 with repair. An
// iso-8859-1 label is decoded as windows-1252, bytes that charset leaves undefined become U+FFFD,
// and a UTF-16 label with no mark is read as little-endian.
TEST(Charset, BodiesAreDecodedByTheirMarkOrDeclaredCharset) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string utf16le_hi("h\0i\0", 4), utf16be_hi("\0h\0i", 4);
  struct Case {
    const char* what;
    std::string bytes, content_type, text;
  } cases[] = {
      {"ISO-8859-1", "caf\xE9 \xFC", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9 \xC3\xBC"},
      {"windows-1252 quotes and dash", "\x93no\x94 \x96 \x80", "text/plain;charset=windows-1252",
       "\xE2\x80\x9Cno\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"},
      {"ISO-8859-1 read as the web reads it", "\x93x\x94", "text/html; charset=iso-8859-1", "\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"a byte windows-1252 leaves undefined", "a\x81" "b", "text/plain; charset=windows-1252", "a" + fffd + "b"},
      {"quoted label, other case", "\xEF\xF0\xE8\xE2\xE5\xF2", "Text/Plain; CHARSET=\"KOI8-R\"",
       "\xD0\x9E\xD0\x9F\xD0\xA5\xD0\x91\xD0\x95\xD0\xA0"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "text/plain; format=flowed; charset=Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"UTF-16LE mark, no charset", "\xFF\xFE" + utf16le_hi, "application/json", "hi"},
      {"UTF-16BE mark over a declared charset", "\xFE\xFF" + utf16be_hi, "text/plain; charset=iso-8859-1", "hi"},
      {"UTF-16 label without a mark", utf16le_hi, "text/plain; charset=utf-16", "hi"},
      {"UTF-16 with a lone surrogate and a cut unit", std::string("a\0\x00\xD8" "b\0c", 7), "text/plain; charset=utf-16le",
       "a" + fffd + "b" + fffd},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF{\"error\":\"x\"}", "application/json", "{\"error\":\"x\"}"},
      {"UTF-8 mark dropped over a declared charset", "\xEF\xBB\xBFok", "text/plain; charset=windows-1252", "ok"},
      {"no charset: UTF-8, repaired", "a\xFF" "b \xC3\xA9", "text/plain", "a" + fffd + "b \xC3\xA9"},
      {"no Content-Type", "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"unknown charset: UTF-8", "caf\xC3\xA9", "text/plain; charset=x-no-such-thing", "caf\xC3\xA9"},
      {"a label that is no name: UTF-8", "caf\xC3\xA9", "text/plain; charset=\"UTF-7//TRANSLIT\"", "caf\xC3\xA9"},
      {"empty body", "", "text/plain; charset=utf-16", ""},
  };
  // Each failure is labelled with the case's description.
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text) << c.what;

  // The label comes back lowercased and unquoted, found among other parameters in any order, with
  // spaces around '=' allowed. Without a charset the result is empty.
  EXPECT_EQ(content_type_charset("text/plain; charset=\"UTF-8\""), "utf-8");
  EXPECT_EQ(content_type_charset("text/plain;foo=bar; Charset = latin1 ;x=y"), "latin1");
  EXPECT_EQ(content_type_charset("application/json"), "");
}

TEST(Uuid, VersionFourInBothFormsAndNeverRepeated) {
  // Both forms must carry version digit 4 and a variant digit from 8 to b. In the 32-character hex
  // form these sit at index 12 and index 16.
  const std::regex hyphenated("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::regex hex("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string a = uuid_v4(), b = uuid_v4_hex();
    EXPECT_TRUE(std::regex_match(a, hyphenated)) << a;
    EXPECT_TRUE(std::regex_match(b, hex)) << b;
    seen.insert(a);
    seen.insert(b);
  }
  // 200 rounds of two ids each must give 400 distinct values.
  EXPECT_EQ(seen.size(), 400u);
}

TEST(OsError, TheSystemTextCarriesTheErrorNumber) {
  // This is the same "text (os error N)" form that start failures in run_collect return.
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

// Only the whole string in plain decimal form is accepted: no surrounding spaces, decimal comma,
// hex or double sign. Overflow gives ±HUGE_VAL and underflow gives 0 rather than failing, and
// "nan" is accepted. parse_int rejects a fractional form.
TEST(Number, ParsingAcceptsTheUsualDecimalSyntaxOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12.5", 12.5}, {"-3", -3.0}, {"+4.25", 4.25}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0},
      {"2.5E-1", 0.25}, {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"1,5", std::nullopt}, {"N/A", std::nullopt}, {"0x10", std::nullopt}, {"+-1", std::nullopt},
      {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_double(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isnan(parse_double("nan").value_or(0)));
  EXPECT_EQ(parse_int("42"), 42);
  EXPECT_EQ(parse_int("+7"), 7);
  EXPECT_EQ(parse_int("4.0"), std::nullopt);
}

TEST(Number, FormattingAndParsingIgnoreADecimalCommaLocale) {
  // The macro installs a locale with a decimal comma for this scope. The snprintf check proves it
  // took effect before the helpers are asked to keep using '.'.
  LIRVANE_WITH_DECIMAL_COMMA_LOCALE(locale);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5");  // the trap is really set
  EXPECT_EQ(format_fixed(0.4, 6), "0.400000");
  EXPECT_EQ(format_fixed(24.0, 6), "24.000000");
  EXPECT_EQ(format_double(29.97), "29.97");
  EXPECT_EQ(format_int(-12345), "-12345");
  EXPECT_EQ(parse_double("30000.5"), 30000.5);
  EXPECT_EQ(parse_double("1,5"), std::nullopt);
}

}  // namespace
}  // namespace lirvane
