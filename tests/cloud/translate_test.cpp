// Chat requests, sentence segmentation, translation and transliteration rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_http_server.h"
#include "translate/chat.h"
#include "translate/language.h"

namespace lirvane::translate {
namespace {

using records::LlmConfig;
using test::FakeHttpServer;
using test::Reply;

// Builds a chat body with the system text "sys", the user text "hi", temperature 0.2 and a
// 4000-token limit, and serializes it. nlohmann::json's default object keeps keys in sorted order,
// so each expected string lists its keys alphabetically.
std::string body_of(const std::string& provider, const std::string& model, bool system = true) {
  LlmConfig config{provider, "k", model};
  return chat_body(config, system ? std::optional<std::string>("sys") : std::nullopt, "hi", 0.2, 4000).dump();
}

// Only the provider "openai" gets max_completion_tokens; "OpenAI" with a capital gets max_tokens,
// so the provider is matched by case. Whether reasoning_effort and temperature are sent, and which
// effort ("low", "none", "minimal"), follows each case's model name as listed. gpt-4o-mini,
// gemini-2.0-flash and the llama model get temperature alone.
TEST(ChatBody, FollowsTheModelRules) {
  const std::string msgs = R"("messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"}])";
  struct Case {
    std::string provider, model, expected;
  };
  const std::vector<Case> cases = {
      {"openai", "gpt-6-luna", R"({"max_completion_tokens":4000,)" + msgs + R"(,"model":"gpt-6-luna","reasoning_effort":"low"})"},
      {"openai", "o4-mini", R"({"max_completion_tokens":4000,)" + msgs + R"(,"model":"o4-mini","reasoning_effort":"low"})"},
      {"openai", "gpt-4o-mini", R"({"max_completion_tokens":4000,)" + msgs + R"(,"model":"gpt-4o-mini","temperature":0.2})"},
      {"gemini", "gemini-2.5-pro", R"({"max_tokens":4000,)" + msgs + R"(,"model":"gemini-2.5-pro","reasoning_effort":"low","temperature":0.2})"},
      {"gemini", "gemini-2.5-flash", R"({"max_tokens":4000,)" + msgs + R"(,"model":"gemini-2.5-flash","reasoning_effort":"none","temperature":0.2})"},
      {"gemini", "gemini-2.0-flash", R"({"max_tokens":4000,)" + msgs + R"(,"model":"gemini-2.0-flash","temperature":0.2})"},
      {"gemini", "gemini-3.1-pro-preview", R"({"max_tokens":4000,)" + msgs + R"(,"model":"gemini-3.1-pro-preview","reasoning_effort":"low"})"},
      {"gemini", "gemini-3.1-flash-lite", R"({"max_tokens":4000,)" + msgs + R"(,"model":"gemini-3.1-flash-lite","reasoning_effort":"minimal"})"},
      {"gemini", "pro", R"({"max_tokens":4000,)" + msgs + R"(,"model":"pro","reasoning_effort":"low"})"},
      {"groq", "openai/gpt-oss-120b", R"({"max_tokens":4000,)" + msgs + R"(,"model":"openai/gpt-oss-120b","reasoning_effort":"low","temperature":0.2})"},
      {"OpenAI", "llama-3.3-70b-versatile", R"({"max_tokens":4000,)" + msgs + R"(,"model":"llama-3.3-70b-versatile","temperature":0.2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.provider, c.model), c.expected) << c.provider << " " << c.model;
  // With no system text, only the user message is sent.
  EXPECT_EQ(body_of("groq", "m", false), R"({"max_tokens":4000,"messages":[{"content":"hi","role":"user"}],"model":"m","temperature":0.2})");
}

TEST(ChatCompletion, ReportsEachFailureKind) {
  FakeHttpServer server;
  setenv("LIRVANE_GROQ_URL", server.url().c_str(), 1);
  setenv("LIRVANE_GEMINI_URL", server.url().c_str(), 1);
  const std::string groq_path = "/openai/v1/chat/completions";
  // Spaces around the key are trimmed before the Bearer header is built.
  LlmConfig groq{"groq", "  key  ", "m"};

  // The reply content is trimmed of its spaces and trailing newline.
  server.route(groq_path, Reply::json(200, R"({"choices":[{"message":{"content":"  Hello there\n"}}]})"));
  auto ok = chat_completion(groq, std::nullopt, "u", 0.1, 4000);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "Hello there");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer key");
  EXPECT_EQ(server.requests().back().header("content-type"), "application/json");

  // An empty choices list, and a null content below it, both give an empty string rather than an
  // error.
  server.route(groq_path, Reply::json(200, R"({"choices":[]})"));
  EXPECT_EQ(*chat_completion(groq, std::nullopt, "u", 0.1, 4000), "");
  server.route(groq_path, Reply::json(200, R"({"choices":[{"message":{"content":null}}]})"));
  EXPECT_EQ(*chat_completion(groq, std::nullopt, "u", 0.1, 4000), "");
  // The 401 body is passed through verbatim after the status and reason phrase.
  server.route(groq_path, Reply::json(401, R"({"error":"no"})"));
  EXPECT_EQ(chat_completion(groq, std::nullopt, "u", 0.1, 4000).error(), R"(Groq error (401 Unauthorized): {"error":"no"})");
  server.route(groq_path, Reply::text(200, "not json"));
  EXPECT_EQ(chat_completion(groq, std::nullopt, "u", 0.1, 4000).error(), "error decoding response body");

  // The request count taken here must not change: both bad keys below have to fail before anything
  // is sent.
  const size_t sent = server.request_count();
  LlmConfig blank{"gemini", " \t ", "m"};
  EXPECT_EQ(chat_completion(blank, std::nullopt, "u", 0.1, 4000).error(), "No Gemini API key — add one in Settings");
  // A key holding CR LF cannot go into a header, so the call fails with the "request failed"
  // prefix rather than sending an extra header.
  LlmConfig injected{"gemini", "abc\r\nX-Evil: 1", "m"};
  EXPECT_EQ(chat_completion(injected, std::nullopt, "u", 0.1, 4000).error().rfind("Gemini request failed: ", 0), 0u);
  EXPECT_EQ(server.request_count(), sent) << "no request for a blank or malformed key";
  unsetenv("LIRVANE_GROQ_URL");
  unsetenv("LIRVANE_GEMINI_URL");
}

// Each word lasts 0.3 s and the next starts after the gap, so with the default 0.1 gap the third
// word runs from 0.8 to 1.1. Every word has confidence 0.9.
std::vector<Word> words_of(std::initializer_list<const char*> texts, double gap = 0.1) {
  std::vector<Word> out;
  double t = 0;
  for (const char* text : texts) {
    out.push_back({text, t, t + 0.3, 0.9});
    t += 0.3 + gap;
  }
  return out;
}

// Each non-empty line of the model's answer is matched word by word, in order, against the
// transcript words, ignoring case and ASCII punctuation. A sentence spans from its first matched
// word's start to its last matched word's end. The " - " line holds no words and is skipped. Once
// every transcript word is used, the trailing line is ignored.
TEST(SmartSegmentation, MatchesTheModelsLinesToTheWords) {
  auto words = words_of({"hello", "there", "how", "are", "you"});
  auto ok = sentences_from_answer(words, "Hello, there.\n\n - \nHow are you?\nExtra words after the end");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].text, "Hello, there.");
  EXPECT_DOUBLE_EQ((*ok)[0].start, words[0].start);
  EXPECT_DOUBLE_EQ((*ok)[0].end, words[1].end);
  EXPECT_EQ((*ok)[1].text, "How are you?");

  // Every transcript word must be matched and no word may differ, or the whole answer is refused.
  EXPECT_FALSE(sentences_from_answer(words, "hello there how are")) << "words left over";
  EXPECT_FALSE(sentences_from_answer(words, "hello there who are you")) << "a changed word";
  EXPECT_FALSE(sentences_from_answer(words, "hello — there how are you")) << "an em dash is not ASCII punctuation";
  // A token made only of ASCII punctuation is skipped in the answer, which is also why a
  // transcript word of that kind is left unmatched in the next case.
  EXPECT_TRUE(sentences_from_answer(words, "hello ... there how are you"));
  EXPECT_FALSE(sentences_from_answer(words_of({"...", "x"}), "... x")) << "a word of punctuation only never matches";
}

// Thirty words each last 0.4 s and start 0.5 s apart. With no punctuation or long pause, groups
// close at 25 words.
TEST(HeuristicSegmentation, ClosesGroupsByPunctuationPausesAndSize) {
  std::vector<Word> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back({"w", i * 0.5, i * 0.5 + 0.4, 1});
  // Counts, for each sentence in turn, the words starting before its end; this relies on the
  // sentences coming in time order.
  auto sizes = [](const std::vector<Sentence>& s, const std::vector<Word>& w) {
    std::vector<size_t> out;
    size_t at = 0;
    for (const auto& sentence : s) {
      size_t n = 0;
      while (at < w.size() && w[at].start < sentence.end) ++at, ++n;
      out.push_back(n);
    }
    return out;
  };
  EXPECT_EQ(sizes(group_sentences(thirty), thirty), (std::vector<size_t>{25, 5}));

  // Sets the text of one word and shifts every later word by the pause, so the gap after that word
  // becomes 0.1 plus the pause.
  auto with = [&](size_t index, const char* text, double pause) {
    auto w = thirty;
    w[index].text = text;
    for (size_t k = index + 1; k < w.size(); ++k) {
      w[k].start += pause;
      w[k].end += pause;
    }
    return sizes(group_sentences(w), w);
  };
  // A comma closes a group only once the group is large enough: after the 10th word it does not,
  // after the 18th it does.
  EXPECT_EQ(with(9, "w,", 0), (std::vector<size_t>{25, 5})) << "a comma after the 10th word";
  EXPECT_EQ(with(17, "w,", 0), (std::vector<size_t>{18, 12})) << "a comma after the 18th word";
  // A 0.8 s gap closes a group after the 18th word but not after the 17th, while a 1.3 s gap
  // closes one after the 3rd.
  EXPECT_EQ(with(17, "w", 0.7), (std::vector<size_t>{18, 12})) << "a 0.8 s pause after the 18th word";
  EXPECT_EQ(with(16, "w", 0.7), (std::vector<size_t>{25, 5})) << "a 0.8 s pause after the 17th word";
  EXPECT_EQ(with(2, "w", 1.2), (std::vector<size_t>{3, 25, 2})) << "a 1.3 s pause";
  // A question mark or a danda closes a group at once, whatever its size.
  EXPECT_EQ(with(4, "w?", 0), (std::vector<size_t>{5, 25})) << "a question mark";
  EXPECT_EQ(with(4, "w\u0964", 0), (std::vector<size_t>{5, 25})) << "a danda";
  EXPECT_TRUE(group_sentences({}).empty());
}

// Lines of the form "N. text" go to sentence N-1 whatever their order, blank lines are skipped,
// and numbers past the batch are dropped.
TEST(Translation, ParsesAnswersByPosition) {
  std::vector<Sentence> batch{{"one", 0, 1}, {"two", 1, 2}, {"three", 2, 3}};
  EXPECT_EQ(parse_translations("2. Zwei\n1. Eins\n\n3. Drei\n4. Vier", batch),
            (std::vector<std::string>{"Zwei", "Eins", "Drei"}));
  // When the lines are not numbered that way, they are taken by position as they stand, with the
  // CR dropped. "Dr." does not count as a number.
  EXPECT_EQ(parse_translations("1) Eins\r\nDr. Who\n```", batch), (std::vector<std::string>{"1) Eins", "Dr. Who", "```"}));
  // An empty answer leaves each sentence's own text in place.
  EXPECT_EQ(parse_translations("", batch), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(parse_translations(". lone", batch)[0], "lone") << "no digits before the mark counts as all digits";
}

// Whitespace splits the text, a double space included, and the 3 s span is shared equally: one
// second per word, so the second word starts at 11 and the last ends at 13. Each word gets
// confidence 0.85.
TEST(Translation, SpreadsWordsEvenly) {
  auto words = spread_words("eins zwei  drei", 10.0, 13.0);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_DOUBLE_EQ(words[1].start, 11.0);
  EXPECT_DOUBLE_EQ(words[2].end, 13.0);
  EXPECT_DOUBLE_EQ(words[0].confidence, 0.85);
  // Text with no words gives one word holding the text unchanged.
  auto none = spread_words("  ", 1, 2);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, "  ");
}

// Codes are looked up by their exact lowercase form; "JA" and "auto" fall back to the generic
// phrase. The user message ends with the sentences numbered from 1 after a blank line.
TEST(Translation, NamesLanguagesForThePrompt) {
  EXPECT_EQ(language_name("jw"), "Javanese");
  EXPECT_EQ(language_name("yue"), "Cantonese");
  EXPECT_EQ(language_name("JA"), "the target language");
  EXPECT_EQ(language_name("auto"), "the target language");
  auto message = translation_user_message("Hindi", "English", {{"namaste", 0, 1}, {"dhanyavaad", 1, 2}});
  EXPECT_NE(message.find("- Format: \"1. translated text\"\n"), std::string::npos);
  EXPECT_NE(message.find("captions in English\n- Maintain"), std::string::npos);
  EXPECT_TRUE(message.ends_with("\n\n1. namaste\n2. dhanyavaad"));
}

// Each line must begin with a number from 1 to the limit of 60, followed by "." or ")"; a leading
// code fence is tolerated. Lines starting with other text, 61, 0 and " -." are skipped. A repeated
// number keeps the later line, and "+4." counts as 4, so the entries fill positions 1 to 4.
TEST(Transliteration, ParsesNumberedLines) {
  auto parsed = parse_numbered_lines("```1. kya\n2) hai\nNote: 3. skipped\n3. first\n3. second\n61. far\n0. zero\n+4. plus\n -. x\n", 60);
  EXPECT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed[0], "kya");
  EXPECT_EQ(parsed[1], "hai");
  EXPECT_EQ(parsed[2], "second");
  EXPECT_EQ(parsed[3], "plus");
}

// With 60, the second value going from 15 to 16 turns the answer to true. A batch of 8 is not
// split even at 7, while a batch of 9 is split at 3. Only the exact code "hi" gets the Hindi
// phrase; any other value gets the generic one.
TEST(Transliteration, RetriesPoorBatchesByHalves) {
  EXPECT_FALSE(should_retry_by_halves(60, 15));
  EXPECT_TRUE(should_retry_by_halves(60, 16));
  EXPECT_FALSE(should_retry_by_halves(8, 7));
  EXPECT_TRUE(should_retry_by_halves(9, 3));
  EXPECT_EQ(transliteration_phrase("hi"), "Hindi to Hinglish (Roman script)");
  for (const char* other : {"HI", "yue", "auto", ""})
    EXPECT_EQ(transliteration_phrase(other), "the native script to Roman/Latin script") << other;
}

// transliterate_batch sends a numbered prompt through the supplied function and maps numbered
// answers back onto the words by position. A word with no answer keeps its text, and every word
// keeps its times and confidence.
TEST(Transliteration, MapsAnswersBackAndReportsUnusableOnes) {
  std::vector<Word> words{{"क्या", 1, 2, 0.5}, {"है", 2, 3, 0.6}, {"ok", 3, 4, 0.7}};
  std::vector<std::string> prompts;
  auto answer = [&](std::string reply) {
    // Each fake records the prompt and the count it was given, then returns its fixed reply. It
    // holds prompts by reference, so it is only used while prompts lives.
    return [&prompts, reply](const std::string& user, std::size_t n) -> Result<std::string> {
      prompts.push_back(user + "|" + std::to_string(n));
      return reply;
    };
  };
  auto done = transliterate_batch(words, "Hindi to Hinglish (Roman script)", "Groq", answer("1. kya\n2. hai"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->first[0].text, "kya");
  EXPECT_EQ(done->first[2].text, "ok");
  EXPECT_DOUBLE_EQ(done->first[1].confidence, 0.6);
  // Two of the three lines came back, and the second value here is 1.
  EXPECT_EQ(done->second, 1u);
  EXPECT_NE(prompts[0].find("- Output every number from 1 to 3 exactly once"), std::string::npos);
  EXPECT_NE(prompts[0].find("Input:\n1. क्या\n2. है\n3. ok\n\nOutput:|3"), std::string::npos);

  // An empty reply and a reply with no numbered lines are errors. The second quotes only the first
  // 80 characters, so 100 characters of prose show as 80.
  EXPECT_EQ(transliterate_batch(words, "p", "Groq", answer("")).error(), "Groq returned an empty transliteration");
  const std::string prose(100, 'z');
  EXPECT_EQ(transliterate_batch(words, "p", "Gemini", answer(prose)).error(),
            "Gemini returned no usable transliteration (reply began: " + std::string(80, 'z') + ")");
  auto failing = [](const std::string&, std::size_t) -> Result<std::string> { return fail("No Groq API key — add one in Settings"); };
  // A failure from the request function is wrapped with the "Transliteration failed — " prefix.
  EXPECT_EQ(transliterate_batch(words, "p", "Groq", failing).error(),
            "Transliteration failed — No Groq API key — add one in Settings");
}

}  // namespace
}  // namespace lirvane::translate
