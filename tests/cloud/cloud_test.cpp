// Request building and reply reading of the cloud speech services.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cloud/cloud.h"
#include "support/fake_http_server.h"
#include "translate/chat.h"

namespace lirvane::cloud {
namespace {

using test::FakeHttpServer;
using test::Reply;

// Turns the ordered pairs into one query string, so each expected string checks both the values
// and their order.
std::string joined(const QueryPairs& pairs) { return query_string(pairs); }

// A model name that begins with lowercase "nova-3" sends each term whole as a keyterm, and any
// other model splits terms at spaces into keywords, so "Nova-3" counts as another model. Only the
// exact language "auto" becomes detect_language=true; "Auto" and the empty string are still sent
// as language=. Values are query-encoded byte by byte: a space becomes "+", and "&", "/" and each
// UTF-8 byte of a non-ASCII letter become %XX.
TEST(DeepgramQuery, FollowsTheLanguageAndModelRules) {
  struct Case {
    const char* name;
    std::string model, language;
    std::vector<std::string> terms;
    bool filler;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"auto detects", "nova-3", "auto", {}, false, "model=nova-3&smart_format=true&filler_words=false&detect_language=true"},
      {"capital Auto is a language", "nova-3", "Auto", {}, true, "model=nova-3&smart_format=true&filler_words=true&language=Auto"},
      {"empty language is sent", "nova-2", "", {}, false, "model=nova-2&smart_format=true&filler_words=false&language="},
      {"nova-3 sends terms whole", "nova-3-medical", "en", {"machine learning", "GPU"}, false,
       "model=nova-3-medical&smart_format=true&filler_words=false&language=en&keyterm=machine+learning&keyterm=GPU"},
      {"other models split into keywords", "nova-2", "en", {"machine learning", "GPU"}, false,
       "model=nova-2&smart_format=true&filler_words=false&language=en&keywords=machine&keywords=learning&keywords=GPU"},
      {"Nova-3 with a capital is another model", "Nova-3", "en", {"a b"}, false,
       "model=Nova-3&smart_format=true&filler_words=false&language=en&keywords=a&keywords=b"},
      {"reserved bytes are encoded", "nova-3", "en", {"R&D/ü"}, false,
       "model=nova-3&smart_format=true&filler_words=false&language=en&keyterm=R%26D%2F%C3%BC"},
  };
  // The case name is streamed into a failed expectation so it shows which row broke.
  for (const auto& c : cases) EXPECT_EQ(joined(deepgram_query(c.model, c.language, c.terms, c.filler)), c.expected) << c.name;
}

// Of 150 terms only the first hundred parameters are kept, and the cap counts parameters, not
// input terms.
TEST(DeepgramQuery, LimitsTermsAndKeywordsToAHundred) {
  std::vector<std::string> terms;
  for (int i = 0; i < 150; ++i) terms.push_back("term " + std::to_string(i));
  auto count = [](const QueryPairs& pairs, const std::string& name) {
    return std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
  };
  auto nova3 = deepgram_query("nova-3", "en", terms, false);
  EXPECT_EQ(count(nova3, "keyterm"), 100);
  // Terms 0 to 99 are kept, so the last pair is keyterm "term 99", and the keyterms come after
  // every fixed parameter.
  EXPECT_EQ(nova3.back().second, "term 99");
  // Sixty two-word terms give the hundred words of the first fifty.
  std::vector<std::string> pairs(terms.begin(), terms.begin() + 60);
  auto nova2 = deepgram_query("nova-2", "en", pairs, false);
  EXPECT_EQ(count(nova2, "keywords"), 100);
  // Sixty terms split into 120 words; the hundredth word is the second word of "term 49", so the
  // cut can fall partway through a term.
  EXPECT_EQ(nova2.back().second, "49");
}

// deepgram_words reads results.channels[0].alternatives[0].words. It prefers punctuated_word to
// word and trims the text. Missing text gives an empty string, and missing confidence gives 0.95.
// An entry that is not an object still yields a word with empty text, so the count stays at four.
TEST(DeepgramReply, ReadsWordsWithTheirFallbacks) {
  auto reply = nlohmann::json::parse(R"({"results":{"channels":[{"alternatives":[{"words":[
      {"word":"hello","punctuated_word":"Hello,","start":0.5,"end":0.9,"confidence":0.8},
      {"word":" there ","start":3,"end":4},
      {"start":5,"end":6,"confidence":1},
      "not an object"]}]}]}})");
  auto words = deepgram_words(reply);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "Hello,");
  EXPECT_DOUBLE_EQ(words[0].confidence, 0.8);
  EXPECT_EQ(words[1].text, "there");
  // An integer start of 3 in the JSON is read as the double 3.0.
  EXPECT_DOUBLE_EQ(words[1].start, 3.0);
  EXPECT_DOUBLE_EQ(words[1].confidence, 0.95);
  EXPECT_EQ(words[2].text, "");
  EXPECT_DOUBLE_EQ(words[2].end, 6.0);
  EXPECT_EQ(words[3].text, "");
  // A reply with no channels, no results, the wrong top-level type, or an alternative with no
  // words gives an empty list, never an error.
  for (const char* empty : {R"({"results":{"channels":[]}})", R"({})", R"([1])", R"({"results":{"channels":[{"alternatives":[{}]}]}})"})
    EXPECT_TRUE(deepgram_words(nlohmann::json::parse(empty)).empty()) << empty;
}

// The model, verbose_json and word-level timestamps are always sent, in that order. Language is
// left out only when it is exactly "auto", so an empty language is still sent. The prompt is left
// out when it is empty or only spaces, and is otherwise sent untrimmed, spaces included.
TEST(OpenAiForm, SendsLanguageAndPromptOnlyWhenTheyCount) {
  auto names = [](const std::vector<FormField>& fields) {
    std::string out;
    for (const auto& f : fields) out += f.name + "=" + f.value + ";";
    return out;
  };
  EXPECT_EQ(names(transcription_form_fields("whisper-1", "auto", "")),
            "model=whisper-1;response_format=verbose_json;timestamp_granularities[]=word;");
  EXPECT_EQ(names(transcription_form_fields("m", "", "   ")),
            "model=m;response_format=verbose_json;timestamp_granularities[]=word;language=;");
  EXPECT_EQ(names(transcription_form_fields("m", "hi", " Priya ")),
            "model=m;response_format=verbose_json;timestamp_granularities[]=word;language=hi;prompt= Priya ;");
}

// words_from_json reads a bare array of words. Text is trimmed, and a start or end that is missing
// or not a number becomes 0. Confidence is 0.95 here because the reply carries none.
TEST(OpenAiReply, ReadsWordsWithFixedConfidence) {
  auto words = words_from_json(nlohmann::json::parse(R"([{"word":" hi ","start":2},{"end":"x"}])"));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "hi");
  EXPECT_DOUBLE_EQ(words[0].start, 2.0);
  EXPECT_DOUBLE_EQ(words[0].end, 0.0);
  EXPECT_DOUBLE_EQ(words[0].confidence, 0.95);
  EXPECT_DOUBLE_EQ(words[1].end, 0.0);
}

// Chunks are at most 300 s long and each starts 290 s after the one before, so neighbours overlap
// by 10 s. A new chunk is planned only while the one before ends short of the duration. For 595 s
// the second chunk ends at 590, so a third runs from 580 for 15 s. For 585 s the second chunk
// reaches the end, so there is no third. A zero duration gives no chunks.
TEST(Chunking, PlansOverlappingChunks) {
  struct Case {
    double duration;
    std::vector<std::pair<double, double>> chunks;
  };
  const std::vector<Case> cases = {
      {1000, {{0, 300}, {290, 300}, {580, 300}, {870, 130}}},
      {595, {{0, 300}, {290, 300}, {580, 15}}},
      {585, {{0, 300}, {290, 295}}},
      {250, {{0, 250}}},
      {0, {}},
  };
  for (const auto& c : cases) {
    auto plan = plan_chunks(c.duration);
    ASSERT_EQ(plan.size(), c.chunks.size()) << c.duration;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_DOUBLE_EQ(plan[i].start, c.chunks[i].first) << c.duration;
      EXPECT_DOUBLE_EQ(plan[i].length, c.chunks[i].second) << c.duration;
    }
  }
}

// Numbers are written without exponent notation or trailing zeros, so 1e-7 comes out as a full
// decimal.
TEST(Chunking, WritesPlainNumbers) {
  EXPECT_EQ(plain_number(0), "0");
  EXPECT_EQ(plain_number(290), "290");
  EXPECT_EQ(plain_number(74.567), "74.567");
  EXPECT_EQ(plain_number(1e-7), "0.0000001");
}

// Merging nothing changes nothing, and into an empty list every word is appended. After "a" ends
// at 290, the next chunk's word starting at 289.85 is dropped as a duplicate from the overlap,
// while 289.95 is kept. The cut therefore lies between 0.05 and 0.15 s before the last kept end.
TEST(Chunking, MergesWordsAfterTheThreshold) {
  std::vector<Word> merged;
  merge_chunk_words(merged, {});
  merge_chunk_words(merged, {{"a", 280, 290, 1}});
  merge_chunk_words(merged, {{"dup", 289.85, 290, 1}, {"keep", 289.95, 290.5, 1}, {"next", 291, 292, 1}});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[1].text, "keep");
  EXPECT_EQ(merged[2].text, "next");
}

// Ids match only exactly: case, a leading space and the empty id are all refused. The error text
// repeats the id verbatim.
TEST(Providers, AreMatchedExactly) {
  EXPECT_TRUE(provider_endpoint("groq"));
  for (const char* id : {"Deepgram", " groq", "OPENAI", ""}) {
    auto p = provider_endpoint(id);
    ASSERT_FALSE(p) << id;
    EXPECT_EQ(p.error(), std::string("Unknown transcription provider: ") + id);
  }
}

// The fake server answers each path with a fixed reply and records every request, so one provider
// is pointed at different paths to reach each outcome.
TEST(OpenAiRequest, UploadsTheFormAndReportsServiceErrors) {
  FakeHttpServer server;
  server.route("/ok", Reply::json(200, R"({"text":"x","words":[{"word":"Hi","start":0.1,"end":0.4}]})"));
  server.route("/nowords", Reply::json(200, R"({"words":"nope"})"));
  server.route("/denied", Reply::json(401, R"({"error":{"message":"bad key"}})"));
  server.route("/garbled", Reply::text(200, "<html>"));
  const std::string audio = std::string(::testing::TempDir()) + "/upload.flac";
  { FILE* f = fopen(audio.c_str(), "wb"); fputs("fLaC-bytes", f); fclose(f); }

  TranscriptionProvider p{"openai", "OpenAI", server.url("/ok")};
  // The key "  sk-1 " is trimmed before it goes into the Bearer header.
  auto words = transcribe_openai_compatible(p, audio, "  sk-1 ", "en", "whisper-1", "");
  ASSERT_TRUE(words) << words.error();
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].text, "Hi");
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-1");
  const auto& body = sent.body;
  // The file part is sent under the filename audio.flac even though the local file is upload.flac.
  const auto file_at = body.find("name=\"file\"; filename=\"audio.flac\"");
  ASSERT_NE(file_at, std::string::npos);
  EXPECT_NE(body.find("Content-Type: audio/flac"), std::string::npos);
  EXPECT_NE(body.find("fLaC-bytes"), std::string::npos);
  const auto model_at = body.find("name=\"model\"");
  const auto format_at = body.find("name=\"response_format\"");
  const auto grain_at = body.find("name=\"timestamp_granularities[]\"");
  const auto lang_at = body.find("name=\"language\"");
  // The multipart order is file, then model, response_format, timestamp_granularities[] and
  // language.
  EXPECT_TRUE(file_at < model_at && model_at < format_at && format_at < grain_at && grain_at < lang_at);
  // An empty prompt adds no part at all.
  EXPECT_EQ(body.find("name=\"prompt\""), std::string::npos);

  p.endpoint = server.url("/nowords");
  // A success reply whose words field is not an array gives an empty list rather than an error.
  EXPECT_TRUE(transcribe_openai_compatible(p, audio, "k", "auto", "m", "")->empty());
  p.endpoint = server.url("/denied");
  // A non-success status yields the provider's display name, then "error: ", then the reply body
  // verbatim.
  EXPECT_EQ(transcribe_openai_compatible(p, audio, "k", "auto", "m", "").error(),
            R"(OpenAI error: {"error":{"message":"bad key"}})");
  p.endpoint = server.url("/garbled");
  // A success status with a body that is not JSON yields the decoding error, not the body.
  EXPECT_EQ(transcribe_openai_compatible(p, audio, "k", "auto", "m", "").error(), "error decoding response body");
  p.endpoint = test::unreachable_url("/x");
  // A connection failure names the display name and includes the endpoint URL.
  EXPECT_EQ(transcribe_openai_compatible(p, audio, "k", "auto", "m", "").error(),
            "OpenAI request failed: error sending request for url (" + p.endpoint + ")");
  // rfind with position 0 equal to 0 means the error starts with "Read error: " when the audio
  // file cannot be opened.
  EXPECT_EQ(transcribe_openai_compatible(p, audio + ".missing", "k", "auto", "m", "").error().rfind("Read error: ", 0), 0u);
}

// Deepgram gets the raw file bytes as the body, with the audio/flac type and the trimmed key under
// the Token scheme. The query comes from deepgram_query, here with detect_language for "auto" and
// the term as a keyterm for nova-3.
TEST(DeepgramRequest, SendsTheFileWithTokenAuthorization) {
  FakeHttpServer server;
  server.route("/v1/listen", Reply::json(200, R"({"results":{"channels":[{"alternatives":[{"words":[{"word":"a","start":1,"end":2}]}]}]}})"));
  const std::string audio = std::string(::testing::TempDir()) + "/dg.flac";
  { FILE* f = fopen(audio.c_str(), "wb"); fputs("flac body", f); fclose(f); }
  TranscriptionProvider p{"deepgram", "Deepgram", server.url("/v1/listen")};
  auto words = transcribe_deepgram(p, audio, " dg-key ", "auto", "nova-3", {"Lirvane"}, false);
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(words->size(), 1u);
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("authorization"), "Token dg-key");
  EXPECT_EQ(sent.header("content-type"), "audio/flac");
  EXPECT_EQ(sent.body, "flac body");
  EXPECT_EQ(sent.query, "model=nova-3&smart_format=true&filler_words=false&detect_language=true&keyterm=Lirvane");
}

// The services' error documents reach the user as the text they are, whatever character set
// the reply declares: speech (Deepgram, OpenAI-style) and chat requests alike.
TEST(ServiceErrors, BodiesAreDecodedByTheirDeclaredCharsetOrMark) {
  FakeHttpServer server;
  // The Groq chat client takes its base URL from this variable, so it reaches the fake server. The
  // variable is process-wide and is removed at the end so later tests use the default.
  setenv("LIRVANE_GROQ_URL", server.url().c_str(), 1);
  const std::string audio = std::string(::testing::TempDir()) + "/errors.flac";
  { FILE* f = fopen(audio.c_str(), "wb"); fputs("flac", f); fclose(f); }
  const TranscriptionProvider deepgram{"deepgram", "Deepgram", server.url("/v1/listen")};
  const TranscriptionProvider openai{"openai", "OpenAI", server.url("/v1/audio/transcriptions")};
  const records::LlmConfig groq{"groq", "key", "m"};
  // The UTF-16 body is built with an explicit length of 6, because it holds NUL bytes that a plain
  // C string would stop at. Each expected text is the decoded body, with any byte-order mark left
  // out.
  struct Case {
    const char* what;
    std::string body, content_type, text;
  } cases[] = {
      {"ISO-8859-1", "cl\xE9 refus\xE9" "e", "text/plain; charset=ISO-8859-1", "cl\xC3\xA9 refus\xC3\xA9" "e"},
      {"windows-1252", "\x93quota\x94", "text/plain; charset=windows-1252", "\xE2\x80\x9Cquota\xE2\x80\x9D"},
      {"UTF-16 with its mark", std::string("\xFF\xFEn\0o\0", 6), "application/json", "no"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF{\"error\":\"no\"}", "application/json; charset=utf-8", "{\"error\":\"no\"}"},
  };
  for (const auto& c : cases) {
    const Reply reply = Reply::text(401, c.body, c.content_type);
    // The same reply replaces the route on all three paths in each round, so all three clients
    // decode one body under one declared type.
    for (const char* path : {"/v1/listen", "/v1/audio/transcriptions", "/openai/v1/chat/completions"}) server.route(path, reply);
    EXPECT_EQ(transcribe_deepgram(deepgram, audio, "k", "en", "nova-3", {}, false).error(), "Deepgram error: " + c.text)
        << c.what;
    EXPECT_EQ(transcribe_openai_compatible(openai, audio, "k", "en", "whisper-1", "").error(), "OpenAI error: " + c.text)
        << c.what;
    // Chat errors also carry the status code and reason phrase before the body.
    EXPECT_EQ(translate::chat_completion(groq, std::nullopt, "u", 0.1, 10).error(),
              "Groq error (401 Unauthorized): " + c.text)
        << c.what;
  }
  unsetenv("LIRVANE_GROQ_URL");
}

}  // namespace
}  // namespace lirvane::cloud
