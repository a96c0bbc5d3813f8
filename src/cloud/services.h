#pragma once
// Base addresses (scheme and host) of the remote speech and language services. Each is a
// build setting with an environment override, so tests can point a service at a server
// they run on 127.0.0.1.
#include <string>

namespace lirvane::cloud {

enum class Service { deepgram, openai, groq, gemini };

// LIRVANE_DEEPGRAM_URL, LIRVANE_OPENAI_URL, LIRVANE_GROQ_URL or LIRVANE_GEMINI_URL when set
// and not empty, else the built-in address. No trailing "/".
std::string service_base(Service service);

}  // namespace lirvane::cloud
