/*
 * Reads the database's colour options into the host's fields and turns stored colours into
 * "#rrggbb". loadstatusfarben fills the fields through colouroption, and getstatuscolor reads them
 * back and formats them with colortohtml.
 */
#include "pages/mdlcorefunctions.h"

#include "host/mdlgetsql.h"
#include "host/vudided_ave.h"
#include "pages/numbers.h"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace {

std::uint32_t colouroption(const char* name, std::uint32_t defaultColour) {
  const std::string value = getoption(name, std::to_string(defaultColour));
  const auto number = parsewholenumber(value);
  // Negative values down to INT32_MIN pass as well. The cast keeps their 32 bits, so -1 becomes
  // 0xFFFFFFFF, which colortohtml reads as a system colour.
  if (!number || *number < INT32_MIN || *number > UINT32_MAX)
    throw std::runtime_error("Option " + std::string(name) + ": '" + value +
                             "' ist kein gültiger Integerwert");
  return static_cast<std::uint32_t>(*number);
}

// The default look of the Windows system colours (COLOR_SCROLLBAR .. COLOR_MENUBAR), as RGB.
constexpr std::array<std::uint32_t, 31> kSystemColours = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

} // namespace

void loadstatusfarben() {
  Rizarudivudadoz& host = *Rizarudivudadoz::instance();
  static constexpr std::array<std::uint32_t, 10> kStatusDefaults = {
      8388863, 4259584, 5681492, 1441791, 8421631, 16711808, 16777215, 16777088, 12615680, 16744703};
  for (std::size_t status = 0; status < kStatusDefaults.size(); ++status) {
    const std::string name = "STATUS" + std::to_string(status) + "FARBE";
    // The option names run STATUS0FARBE to STATUS9FARBE, one for each slot of statusfarben.
    host.statusfarben[status] = colouroption(name.c_str(), kStatusDefaults[status]);
  }
  host.einsatzklarcolor = colouroption("EINSATZKLARCOLOR", 12710086);
  host.disponiertcolor = colouroption("DISPONIERTCOLOR", 10223615);
  host.undisponiertcolor = colouroption("UNDISPONIERTCOLOR", 11786207);
  host.nichteinsatzklarcolor = colouroption("AUSSERDIENSTCOLOR", 16777215);
  host.statusreihenfolge = getoption("STATUSREIHENFOLGE", "347812");
  host.nichteinsatzklarstatus = getoption("NICHTEINSATZKLAR", "6");
  host.pwhashed = getoption("PASSENC", "0") == "1";
}

std::string getstatuscolor(const std::string& status) {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  const auto number = parsewholenumber(status);
  // A missing host, a status that is no whole number, or one outside 0..9 gives white without
  // touching the array.
  if (!host || !number || *number < 0 || *number > 9) return "#FFFFFF";
  return colortohtml(host->statusfarben[static_cast<std::size_t>(*number)]);
}

std::string colortohtml(std::uint32_t colour) {
  std::uint32_t rgb;
  if ((colour >> 24) == 0xFF) {
    // The lowest byte indexes kSystemColours, and an index past the 31 entries gives white. For
    // example, 0xFF00000D uses index 13 and gives "#0078d7".
    const std::uint32_t index = colour & 0xFF;
    rgb = index < kSystemColours.size() ? kSystemColours[index] : 0xFFFFFF;
  } else {
    // Red and blue swap places. For example, 255 (red in the lowest byte) becomes 0xFF0000 and
    // prints as "#ff0000".
    rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  }
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}
