// The one JSON reader: its nesting limit, what it says of text it cannot read, and that a
// value nested too deeply is never built.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace lirvane {
namespace {

// `levels` arrays, one inside the other, around `inner`.
std::string nested(std::size_t levels, const std::string& inner = "", char open = '[', char close = ']') {
  return std::string(levels, open) + inner + std::string(levels, close);
}

// `levels` objects, each holding the next under "k".
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

TEST(JsonReader, NestingLimitTable) {
  struct C {
    const char* name;
    std::string text;
    const char* fault;  // nullptr when the text is read
  } table[] = {
      {"a plain document", R"({"a":[1,{"b":null}],"c":"x"})", nullptr},
      {"256 arrays", nested(256), nullptr},
      {"257 arrays", nested(257), "nested more than 256 levels deep"},
      {"256 objects", nested_objects(256), nullptr},
      {"257 objects", nested_objects(257), "nested more than 256 levels deep"},
      {"objects and arrays count alike", nested(128, nested_objects(129)), "nested more than 256 levels deep"},
      {"100,000 arrays, the crashing body", nested(100000), "nested more than 256 levels deep"},
      {"100,000 arrays never closed", std::string(100000, '['), "nested more than 256 levels deep"},
      {"brackets inside a string are text", "[\"" + std::string(1000, '[') + "\"]", nullptr},
      {"a deep value after a shallow one", "[1,[2]," + nested(300) + "]", "nested more than 256 levels deep"},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    JsonFault fault;
    json value = parse_json(c.text, &fault);
    if (c.fault) {
      EXPECT_TRUE(value.is_discarded());
      EXPECT_TRUE(fault.too_deep);
      EXPECT_EQ(fault.message, c.fault);
    } else {
      ASSERT_FALSE(value.is_discarded()) << fault.message;
      EXPECT_FALSE(fault.too_deep);
      // What was read is the same value the library's own reader makes.
      EXPECT_EQ(value, json::parse(c.text));
    }
  }
}

TEST(JsonReader, TextThatIsNotJsonKeepsTheParsersWordsAndPosition) {
  JsonFault fault;
  EXPECT_TRUE(parse_json("{\"a\": tru}", &fault).is_discarded());
  EXPECT_FALSE(fault.too_deep);
  EXPECT_NE(fault.message.find("syntax error"), std::string::npos) << fault.message;
  EXPECT_EQ(fault.byte, 10u);  // the parser counts the byte it stopped at from 1
  // Without a place for the fault the answer is the same, and nothing is thrown.
  EXPECT_TRUE(parse_json("").is_discarded());
  EXPECT_TRUE(parse_json(nested(1000)).is_discarded());
}

TEST(JsonReader, AnObserverSeesEveryEventAndTheLimitStillHolds) {
  int keys = 0;
  json::parser_callback_t count_keys = [&](int, json::parse_event_t event, json&) {
    if (event == json::parse_event_t::key) ++keys;
    return true;
  };
  EXPECT_EQ(parse_json(R"({"a":{"b":1},"c":2})", count_keys), json::parse(R"({"a":{"b":1},"c":2})"));
  EXPECT_EQ(keys, 3);
  JsonFault fault;
  EXPECT_TRUE(parse_json(nested_objects(300), count_keys, &fault).is_discarded());
  EXPECT_TRUE(fault.too_deep);
}

TEST(JsonReader, TheDeepestValueReadCanBeCopiedComparedAndWritten) {
  // What the limit protects: the library copies, compares and writes values by recursion.
  json value = parse_json(nested(256, "1"));
  ASSERT_FALSE(value.is_discarded());
  json copy = value;
  EXPECT_EQ(copy, value);
  EXPECT_EQ(write_json(copy), nested(256, "1"));
}

}  // namespace
}  // namespace lirvane
