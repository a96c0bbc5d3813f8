#pragma once
// Random version-4 UUIDs drawn from the operating system's random source.
#include <string>

namespace lirvane {

// 36-character hyphenated lower-case form: "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string uuid_v4();
// The same 32 lower-case hexadecimal digits without hyphens.
std::string uuid_v4_hex();

}  // namespace lirvane
