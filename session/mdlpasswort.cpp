#include "session/mdlpasswort.h"

#include "platform/md5.h"
#include "platform/textcodec.h"

namespace {

// One byte per character of the UTF-8 text: ASCII stays, any other character
// becomes "?" (a lead byte counts for its whole sequence).
std::string asciibytes(const std::string& utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) bytes += c;
    else if (byte >= 0xC0) bytes += '?';
  }
  return bytes;
}

} // namespace

std::string getHashString(const std::string& benutzername, const std::string& passwort) {
  return platform::md5hex(asciibytes("w7#" + platform::asciiLower(benutzername) + ":" + passwort + "~^6"));
}
