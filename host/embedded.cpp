#include "host/embedded.h"

#include "platform/textcodec.h"

namespace {

// Upper case for ASCII and the German umlauts, which is all sign names use.
std::string foldCase(std::string_view name) {
  std::string folded = platform::asciiUpper(name);
  for (std::size_t i = 0; i + 1 < folded.size(); ++i) {
    const auto lead = static_cast<unsigned char>(folded[i]);
    const auto next = static_cast<unsigned char>(folded[i + 1]);
    if (lead == 0xC3 && (next == 0xA4 || next == 0xB6 || next == 0xBC))
      folded[i + 1] = static_cast<char>(next - 0x20); // ä ö ü -> Ä Ö Ü
  }
  return folded;
}

template <typename Same>
EmbeddedFile find(const EmbeddedEntry* table, Same same) {
  for (const EmbeddedEntry* e = table; e->name; ++e)
    if (same(e->name)) return e->file;
  return {};
}

} // namespace

EmbeddedFile embeddedsql(std::string_view name) {
  return find(kEmbeddedSql, [&](std::string_view entry) { return entry == name; });
}

EmbeddedFile embeddedsign(std::string_view name) {
  const std::string wanted = foldCase(name);
  return find(kEmbeddedSigns, [&](std::string_view entry) { return foldCase(entry) == wanted; });
}
