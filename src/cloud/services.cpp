/*
 * Picks a service's base address: the build-time default, replaced by its environment variable
 * when that is set and not empty, with trailing slashes then stripped.
 */
#include "cloud/services.h"

#include <cstdlib>

namespace lirvane::cloud {

std::string service_base(Service service) {
  const char* variable = "";
  const char* built_in = "";
  switch (service) {
    case Service::deepgram:
      variable = "LIRVANE_DEEPGRAM_URL";
      built_in = LIRVANE_DEEPGRAM_BASE;
      break;
    case Service::openai:
      variable = "LIRVANE_OPENAI_URL";
      built_in = LIRVANE_OPENAI_BASE;
      break;
    case Service::groq:
      variable = "LIRVANE_GROQ_URL";
      built_in = LIRVANE_GROQ_BASE;
      break;
    case Service::gemini:
      variable = "LIRVANE_GEMINI_URL";
      built_in = LIRVANE_GEMINI_BASE;
      break;
  }
  std::string base = built_in;
  // An empty variable counts as unset, so exporting it empty keeps the built-in address.
  if (const char* value = std::getenv(variable); value && *value) base = value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace lirvane::cloud
