#pragma once
// One chat-completion request to Groq, OpenAI or Gemini through their OpenAI-compatible
// endpoints, answering the text of the model's first choice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "records/records.h"

namespace lirvane::translate {

struct LlmProvider {
  std::string display_name;  // "Groq", "OpenAI" or "Gemini"
  std::string endpoint;
};

// "openai" and "gemini" by exact match; every other value is served as Groq.
LlmProvider llm_provider(std::string_view provider);

// The request body: keys in byte order, token field and sampling fields by the model rules.
nlohmann::json chat_body(const records::LlmConfig& config, const std::optional<std::string>& system,
                         const std::string& user, double temperature, std::uint64_t max_tokens);

// The answer of a 2xx reply: choices[0].message.content trimmed, or "" when absent.
std::string answer_text(const nlohmann::json& reply);

Result<std::string> chat_completion(const records::LlmConfig& config, const std::optional<std::string>& system,
                                    const std::string& user, double temperature, std::uint64_t max_tokens);

}  // namespace lirvane::translate
