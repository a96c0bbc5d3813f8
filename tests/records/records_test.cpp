// Reading and writing of the command records: which inputs are accepted, the exact error
// texts of the refused ones, and the compact JSON of the written ones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/number.h"
#include "records/records.h"

using namespace lirvane;
using namespace lirvane::records;

namespace {

// A read record rendered as compact text, so one table can hold every record kind.
std::string show(const Word& w) { return write_json(to_json(w)); }
// The JSON overloads of show render a record through the same writer the command results use.
std::string show(const std::vector<Word>& ws) { return write_json(to_json(ws)); }
// The three fields are joined with "|" in field order.
std::string show(const LlmConfig& c) { return c.provider + "|" + c.api_key + "|" + c.model; }
// Band and Crop records are rendered through this overload, as the x,y,w,h text.
std::string show(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}
// format_double writes a whole number without a fraction, so a sigma read as 20 shows as "20". The
// Word JSON, by contrast, writes 1 as "1.0".
std::string show(const Glass& g) { return format_double(g.sigma) + "," + format_double(g.opacity); }
std::string show(OutputFormat f) { return std::string(name_of(f)); }
std::string show(Strength s) { return std::string(name_of(s)); }
std::string show(Hum h) { return std::string(name_of(h)); }
// Renders enhance, strength, hum, boost and loudness in that order. A bleep key is read but not
// shown, so it has no effect on the expected text.
std::string show(const Cleanup& c) {
  return std::string(c.enhance ? "enhance" : "plain") + "," + std::string(name_of(c.strength)) + "," +
         std::string(name_of(c.hum)) + "," + (c.boost ? "boost" : "-") + "," + (c.loudness ? "loud" : "-");
}

// Wraps read_record<T> in a lambda that captures nothing, so readers of every record type share
// one std::function type and fit in one table.
template <typename T>
std::function<std::string(const json&)> reader() {
  return [](const json& v) {
    auto r = read_record<T>(v);
    // The result converts to true on success. Its error() text is compared exactly, so any change
    // in the reader's wording breaks these cases.
    return r ? "ok " + show(*r) : "err " + r.error();
  };
}

struct ReadCase {
  const char* what;
  std::function<std::string(const json&)> read;
  const char* input;
  const char* expected;  // "ok <rendered record>" or "err <exact error text>"
};

// The refusals follow a fixed pattern. A missing key names the first absent field in field order.
// A short array names the struct and its full element count, while a long array says "expected
// fewer elements". A string value is never echoed back in an error, but integer, float and boolean
// values are.
const ReadCase read_cases[] = {
    // Word
    {"a word with whole-number times", reader<Word>(), R"({"text":"hi","start":1,"end":2,"confidence":1})",
     R"(ok {"text":"hi","start":1.0,"end":2.0,"confidence":1.0})"},
    {"a word's extra keys are dropped", reader<Word>(),
     R"({"hero":true,"text":"Hi,","start":0.5,"end":0.75,"confidence":0.9,"row_break":1})",
     R"(ok {"text":"Hi,","start":0.5,"end":0.75,"confidence":0.9})"},
    {"a word without confidence", reader<Word>(), R"({"text":"hi","start":1,"end":2})",
     "err missing field `confidence`"},
    {"the first missing field in field order", reader<Word>(), R"({"confidence":1})", "err missing field `text`"},
    {"a word with a string time", reader<Word>(), R"({"text":"hi","start":"1","end":2,"confidence":1})",
     "err invalid type: string, expected f64"},
    {"a word with a numeric text", reader<Word>(), R"({"text":5,"start":1,"end":2,"confidence":1})",
     "err invalid type: integer `5`, expected a string"},
    {"a word as an array", reader<Word>(), R"(["hi",1,2.5,0.5])",
     R"(ok {"text":"hi","start":1.0,"end":2.5,"confidence":0.5})"},
    {"a word array that is short", reader<Word>(), R"(["hi",1,2])",
     "err invalid length 3, expected struct Word with 4 elements"},
    {"a word array that is long", reader<Word>(), R"(["hi",1,2,1,7])",
     "err invalid length 5, expected fewer elements in array"},
    {"a word array with a wrong element", reader<Word>(), R"([1,1,2,1])",
     "err invalid type: integer `1`, expected a string"},
    {"a word that is a string is not quoted back", reader<Word>(), R"("sk-secret-key")",
     "err invalid type: string, expected struct Word"},
    {"a word that is null", reader<Word>(), "null", "err invalid type: null, expected struct Word"},
    {"a word list", reader<std::vector<Word>>(), R"([{"text":"a","start":0,"end":1,"confidence":1},["b",1,2,0]])",
     R"(ok [{"text":"a","start":0.0,"end":1.0,"confidence":1.0},{"text":"b","start":1.0,"end":2.0,"confidence":0.0}])"},
    {"a word list with a bad word", reader<std::vector<Word>>(), R"([{"text":"a","start":0,"end":1,"confidence":1},{}])",
     "err missing field `text`"},
    {"a word list that is an object", reader<std::vector<Word>>(), R"({"text":"a"})",
     "err invalid type: map, expected a sequence"},
    // LlmConfig
    {"an llm config", reader<LlmConfig>(), R"({"provider":"groq","apiKey":"k","model":"m","extra":1})", "ok groq|k|m"},
    {"an llm config without a key", reader<LlmConfig>(), R"({"provider":"groq","model":"m"})",
     "err missing field `apiKey`"},
    {"an llm config as an array", reader<LlmConfig>(), R"(["openai","k","m"])", "ok openai|k|m"},
    {"an llm config array that is short", reader<LlmConfig>(), R"(["openai","k"])",
     "err invalid length 2, expected struct LlmConfig with 3 elements"},
    {"an llm config that is a number", reader<LlmConfig>(), "3.5",
     "err invalid type: floating point `3.5`, expected struct LlmConfig"},
    // Band and Crop
    {"a band", reader<Band>(), R"({"x":0,"y":10,"w":1920,"h":4294967295})", "ok 0,10,1920,4294967295"},
    {"a band as an array", reader<Band>(), "[1,2,3,4]", "ok 1,2,3,4"},
    {"a band with a fractional x", reader<Band>(), R"({"x":10.5,"y":0,"w":1,"h":1})",
     "err invalid type: floating point `10.5`, expected u32"},
    {"a band with a whole float", reader<Band>(), R"({"x":1.0,"y":0,"w":1,"h":1})",
     "err invalid type: floating point `1.0`, expected u32"},
    {"a band with a negative width", reader<Band>(), R"({"x":0,"y":0,"w":-2,"h":1})",
     "err invalid value: integer `-2`, expected u32"},
    {"a band with a width past 32 bits", reader<Band>(), R"({"x":0,"y":0,"w":4294967296,"h":1})",
     "err invalid value: integer `4294967296`, expected u32"},
    {"a band missing y", reader<Band>(), R"({"x":0,"w":1,"h":1})", "err missing field `y`"},
    {"a band array that is short", reader<Band>(), "[1,2,3]", "err invalid length 3, expected struct Band with 4 elements"},
    {"a crop array that is short", reader<Crop>(), "[]", "err invalid length 0, expected struct Crop with 4 elements"},
    {"a crop that is a flag", reader<Crop>(), "true", "err invalid type: boolean `true`, expected struct Crop"},
    // Glass
    {"a glass with whole numbers", reader<Glass>(), R"({"sigma":20,"opacity":0.35})", "ok 20,0.35"},
    {"a glass array that is long", reader<Glass>(), "[1,2,3]", "err invalid length 3, expected fewer elements in array"},
    {"a glass array that is short", reader<Glass>(), "[1]", "err invalid length 1, expected struct Glass with 2 elements"},
    {"a glass without opacity", reader<Glass>(), R"({"sigma":1})", "err missing field `opacity`"},
    // OutputFormat
    {"each format reads", reader<OutputFormat>(), R"("prores")", "ok prores"},
    {"the last format reads", reader<OutputFormat>(), R"("png")", "ok png"},
    {"a format in capitals", reader<OutputFormat>(), R"("MP4")",
     "err unknown variant, expected one of `mp4`, `prores`, `webm`, `png`"},
    {"a format as a single-key object", reader<OutputFormat>(), R"({"webm":null})", "ok webm"},
    {"a format object with a value", reader<OutputFormat>(), R"({"webm":1})",
     "err invalid type: integer `1`, expected unit variant"},
    {"a format that is a number", reader<OutputFormat>(), "0", "err invalid type: integer `0`, expected enum OutputFormat"},
    // Cleanup, Strength and Hum
    {"a cleanup with only the required fields", reader<Cleanup>(), R"({"enhance":true,"strength":"light"})",
     "ok enhance,light,off,-,-"},
    {"a cleanup with every field and a bleep", reader<Cleanup>(),
     R"({"enhance":false,"strength":"strong","hum":"60","boost":true,"loudness":true,"bleep":true})",
     "ok plain,strong,60,boost,loud"},
    {"a cleanup without strength", reader<Cleanup>(), R"({"enhance":true})", "err missing field `strength`"},
    {"a cleanup without anything", reader<Cleanup>(), R"({})", "err missing field `enhance`"},
    {"a cleanup with an unknown strength", reader<Cleanup>(), R"({"enhance":true,"strength":"Light"})",
     "err unknown variant, expected one of `light`, `medium`, `strong`"},
    {"a cleanup with a numeric hum", reader<Cleanup>(), R"({"enhance":true,"strength":"light","hum":50})",
     "err invalid type: integer `50`, expected enum Hum"},
    {"a cleanup with an unknown hum", reader<Cleanup>(), R"({"enhance":true,"strength":"light","hum":"55"})",
     "err unknown variant, expected one of `off`, `50`, `60`"},
    {"a cleanup array of two", reader<Cleanup>(), R"([true,"medium"])", "ok enhance,medium,off,-,-"},
    {"a cleanup array of four", reader<Cleanup>(), R"([true,{"medium":null},"50",true])", "ok enhance,medium,50,boost,-"},
    {"a cleanup array of one", reader<Cleanup>(), "[true]", "err invalid length 1, expected struct Cleanup with 5 elements"},
    {"a cleanup array of six", reader<Cleanup>(), R"([true,"light","off",true,true,1])",
     "err invalid length 6, expected fewer elements in array"},
    {"a cleanup with a string flag", reader<Cleanup>(), R"({"enhance":"yes","strength":"light"})",
     "err invalid type: string, expected a boolean"},
    {"a hum as a single-key object", reader<Hum>(), R"({"50":null})", "ok 50"},
    {"a strength object with two keys", reader<Strength>(), R"({"light":null,"strong":null})",
     "err invalid type: map, expected enum Strength"},
};

// Each input is parsed as JSON, read by its case's reader, and rendered as "ok …" or "err …" for
// an exact text comparison.
TEST(RecordsRead, AcceptsAndRefusesWithTheReaderTexts) {
  for (const auto& c : read_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(json::parse(c.input)), c.expected);
  }
}

// Shared non-finite values for the write cases below, each of which must be written as null.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct WriteCase {
  const char* what;
  // ordered_json keeps keys in insertion order, which is the fixed field order the expected texts
  // spell out.
  ordered_json written;
  const char* expected;
};

TEST(RecordsWrite, FixedFieldOrderCompactAndNonFiniteAsNull) {
  // Whole doubles are written with ".0" (start 1 becomes 1.0), while integer fields such as
  // size_mb stay bare. Very small and very large doubles use exponents, 1e-7 as "1e-07" and 1e21
  // as "1e+21". A nullopt file size becomes null.
  const WriteCase cases[] = {
      {"a word", to_json(Word{"Héllo, \"x\"", 0.1, 2.5, 0.875}),
       R"({"text":"Héllo, \"x\"","start":0.1,"end":2.5,"confidence":0.875})"},
      {"a word with a NaN start", to_json(Word{"a", nan, inf, -inf}),
       R"({"text":"a","start":null,"end":null,"confidence":null})"},
      {"video info", to_json(VideoInfo{"/v/a b.mp4", "a b.mp4", 1920, 1080, 12.345, 1.5, 29.97, "h264", false, true}),
       R"({"path":"/v/a b.mp4","filename":"a b.mp4","width":1920,"height":1080,"duration":12.345,"file_size_mb":1.5,"fps":29.97,"codec":"h264","audio_only":false,"has_audio":true})"},
      {"a model not installed", to_json(ModelInfo{"base", "Base", 142, false, std::nullopt, "http://127.0.0.1/m"}),
       R"({"name":"base","display_name":"Base","size_mb":142,"is_installed":false,"file_size_bytes":null,"download_url":"http://127.0.0.1/m"})"},
      {"an installed model", to_json(ModelInfo{"tiny", "Tiny", 75, true, 77691713, "u"}),
       R"({"name":"tiny","display_name":"Tiny","size_mb":75,"is_installed":true,"file_size_bytes":77691713,"download_url":"u"})"},
      {"a font", to_json(FontInfo{"Inter", "/f/Inter.ttf", "Inter", true}),
       R"({"name":"Inter","path":"/f/Inter.ttf","family_name":"Inter","custom":true})"},
      {"a gpu", to_json(GpuInfo{true, "h264_nvenc", "NVIDIA NVENC"}),
       R"({"available":true,"encoder":"h264_nvenc","name":"NVIDIA NVENC"})"},
      {"a translation", to_json(TranslationResult{{Word{"a", 0, 1, 1}}, {}}),
       R"({"words":[{"text":"a","start":0.0,"end":1.0,"confidence":1.0}],"sentences":[]})"},
      {"a transliteration", to_json(TransliterationResult{{}, 3, 7}), R"({"words":[],"converted":3,"total":7})"},
      {"export progress", to_json(ExportProgress{100, 0, 0}), R"({"percent":100.0,"current_time":0.0,"total_duration":0.0})"},
      {"export progress with an unknown total", to_json(ExportProgress{nan, 1e-7, 1e21}),
       R"({"percent":null,"current_time":1e-07,"total_duration":1e+21})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_json(c.written), c.expected);
  }
}

TEST(RecordsWrite, InvalidUtf8IsRepairedInsteadOfFailing) {
  // The byte 0xFF cannot appear in valid UTF-8; the writer replaces it with U+FFFD, encoded as EF
  // BF BD, instead of failing.
  Word w{std::string("ok\xff", 3), 0, 1, 1};
  EXPECT_EQ(write_json(to_json(w)), "{\"text\":\"ok\xEF\xBF\xBD\",\"start\":0.0,\"end\":1.0,\"confidence\":1.0}");
}

TEST(RecordsRoundTrip, WrittenWordsReadBackToTheSameValues) {
  // Values such as 0.30000000000000004 and 1e-300 only compare equal after reading back if the
  // writer emits enough digits to round-trip every double. The second text is non-ASCII.
  const std::vector<Word> words{{"one", 0.1, 0.30000000000000004, 0.9999999}, {"二", 1e-300, 12345.678, 0}};
  auto back = read_word_list(json::parse(write_json(to_json(words))));
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->size(), words.size());
  // Exact floating-point equality is intended here, not a tolerance.
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ((*back)[i].text, words[i].text);
    EXPECT_EQ((*back)[i].start, words[i].start);
    EXPECT_EQ((*back)[i].end, words[i].end);
    EXPECT_EQ((*back)[i].confidence, words[i].confidence);
  }
}

}  // namespace
