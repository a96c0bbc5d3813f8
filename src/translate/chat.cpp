/*
 * Sends one chat-completion request and returns the text of the model's answer. llm_provider turns
 * the provider name into a display name and URL, and chat_body shapes the request for that
 * provider and model. chat_completion checks the key, posts with a bearer header, and turns
 * transport errors, non-2xx statuses and undecodable replies into failure text prefixed by the
 * display name. On success, answer_text extracts the reply.
 */
#include "translate/chat.h"

#include "base/http.h"
#include "base/utf8.h"
#include "cloud/cloud.h"
#include "cloud/services.h"

namespace lirvane::translate {

// Names are compared exactly, so an empty, misspelled or differently cased provider is sent to
// Groq.
LlmProvider llm_provider(std::string_view provider) {
  using cloud::Service;
  if (provider == "openai") return {"OpenAI", cloud::service_base(Service::openai) + "/v1/chat/completions"};
  if (provider == "gemini") return {"Gemini", cloud::service_base(Service::gemini) + "/v1beta/openai/chat/completions"};
  return {"Groq", cloud::service_base(Service::groq) + "/openai/v1/chat/completions"};
}

nlohmann::json chat_body(const records::LlmConfig& config, const std::optional<std::string>& system,
                         const std::string& user, double temperature, std::uint64_t max_tokens) {
  // nlohmann::json keeps object keys sorted bytewise, as the services' examples are.
  nlohmann::json body = nlohmann::json::object();
  const std::string& model = config.model;
  bool with_temperature = true;
  std::optional<std::string> effort;
  // OpenAI models starting with "gpt-5" or "gpt-6", or with any "o" such as "o3", get no
  // temperature and reasoning_effort "low".
  if (config.provider == "openai") {
    body["max_completion_tokens"] = max_tokens;
    if (model.starts_with("gpt-5") || model.starts_with("gpt-6") || model.starts_with("o")) {
      with_temperature = false;
      effort = "low";
    }
  } else if (config.provider == "gemini") {
    body["max_tokens"] = max_tokens;
    const bool pro = model.find("pro") != std::string::npos;
    // "gemini-2.5-pro" gets effort "low" and "gemini-2.5-flash" gets "none", both with
    // temperature. Other "gemini-2" models get neither field. A model such as "gemini-3-pro" drops
    // temperature and gets "low", or "minimal" without "pro".
    if (model.starts_with("gemini-2.5")) {
      effort = pro ? "low" : "none";
    } else if (!model.starts_with("gemini-2")) {
      with_temperature = false;
      effort = pro ? "low" : "minimal";
    }
  } else {
    body["max_tokens"] = max_tokens;
    if (model.starts_with("openai/gpt-oss")) effort = "low";
  }
  nlohmann::json messages = nlohmann::json::array();
  if (system) messages.push_back({{"content", *system}, {"role", "system"}});
  messages.push_back({{"content", user}, {"role", "user"}});
  body["messages"] = std::move(messages);
  body["model"] = model;
  if (effort) body["reasoning_effort"] = *effort;
  if (with_temperature) body["temperature"] = temperature;
  return body;
}

// Each wrong shape returns "" instead of an error, so a malformed 2xx reply succeeds with an empty
// answer.
std::string answer_text(const nlohmann::json& reply) {
  if (!reply.is_object()) return {};
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
  const auto& first = (*choices)[0];
  if (!first.is_object()) return {};
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return {};
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return {};
  return std::string(trim_white_space(content->get_ref<const std::string&>()));
}

Result<std::string> chat_completion(const records::LlmConfig& config, const std::optional<std::string>& system,
                                    const std::string& user, double temperature, std::uint64_t max_tokens) {
  const LlmProvider provider = llm_provider(config.provider);
  // The key is trimmed before both the check and the header, so pasted whitespace is neither
  // rejected nor sent.
  const std::string key(trim_white_space(config.api_key));
  switch (cloud::check_key(key)) {
    case cloud::KeyProblem::missing:
      return fail("No " + provider.display_name + " API key — add one in Settings");
    case cloud::KeyProblem::invalid:
      // An invalid key fails here without sending a request.
      return fail(provider.display_name + " request failed: builder error for url (" + provider.endpoint + ")");
    case cloud::KeyProblem::none:
      break;
  }
  http::Options options;
  options.headers.push_back({"Authorization", "Bearer " + key});
  auto sent = http::post_json(provider.endpoint, chat_body(config, system, user, temperature, max_tokens), options);
  if (!sent) return fail(provider.display_name + " request failed: " + sent.error());
  if (!sent->success())
    return fail(provider.display_name + " error (" + http::status_text(sent->status) + "): " + sent->text());
  auto reply = sent->json();
  // A body that is not JSON fails with the decoder's error text, without the provider prefix.
  if (!reply) return std::move(reply).take_error();
  return answer_text(*reply);
}

}  // namespace lirvane::translate
