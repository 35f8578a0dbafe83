/*
 * Hashes the bytes with OpenSSL's MD5 in one call and writes the digest as lower-case hex, high
 * nibble first, so byte 0xA7 becomes "a7".
 */
#include "platform/md5.h"

#include <openssl/evp.h>

namespace platform {

std::string md5hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

} // namespace platform
