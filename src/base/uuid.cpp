/*
 * Builds random version-4 UUIDs. random_bytes fills 16 bytes from getrandom, and hex_digits stamps
 * the version and variant bits into them and spells them as 32 lower-case hex digits. uuid_v4 then
 * adds hyphens in the 8-4-4-4-12 layout.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace lirvane {
namespace {

void random_bytes(uint8_t* out, size_t n) {
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop keeps going until
  // all `n` bytes are filled. Any error other than EINTR throws.
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system random source failed");
    }
    got += static_cast<size_t>(r);
  }
}

std::string hex_digits() {
  uint8_t b[16];
  random_bytes(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t x : b) {
    // The high nibble comes first, so each byte becomes two digits in order.
    out += digits[x >> 4];
    out += digits[x & 15];
  }
  return out;
}

}  // namespace

std::string uuid_v4_hex() { return hex_digits(); }

std::string uuid_v4() {
  std::string h = hex_digits();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

}  // namespace lirvane
