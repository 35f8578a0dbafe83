/*
 * Draws uniform random numbers and strings from OpenSSL's RAND_bytes, and throws when that source
 * fails.
 */
#include "platform/securerandom.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace platform {

std::uint32_t secureRandomBelow(std::uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("secureRandomBelow: bound 0");
  // Rejection sampling keeps the distribution uniform.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
      throw std::runtime_error("Zufallsquelle nicht verfügbar");
    // limit is the largest multiple of bound in range: for bound 10 it is 4294967290, so each
    // result keeps exactly 429496729 accepted values.
    if (value < limit) return value % bound;
  }
}

std::string secureRandomString(std::size_t count, const std::string& alphabet) {
  std::string result;
  result.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    result += alphabet[secureRandomBelow(static_cast<std::uint32_t>(alphabet.size()))];
  return result;
}

} // namespace platform
