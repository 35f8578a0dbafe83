// The two colour forms of the map: the stored one of the desktop programs
// (0x00BBGGRR as a decimal number, or a "cl" name) and the browser's.
#include "map/mdllagekarte.h"

#include "pages/numbers.h"
#include "platform/textcodec.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// One entry of the name table that HtmlToColor searches.
struct NamedColor {
  std::string_view name;
  std::int32_t value; // as the desktop programs store it
};

// The desktop's system colours are 0xFF000000 plus the system colour's index.
constexpr std::int32_t systemcolor(std::int32_t index) {
  // Example: index 8 gives 0xFF000008, which is negative as int32, so HtmlToColor writes it as
  // "-16777208".
  return static_cast<std::int32_t>(0xFF000000u | static_cast<std::uint32_t>(index));
}

// Names keep their "cl" prefix; lookup ignores ASCII case, and the first match wins.
constexpr std::array<NamedColor, 50> kNamedColors = {{
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000},    {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},     {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},     {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},     {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clScrollBar", systemcolor(0)},
    {"clBackground", systemcolor(1)},
    {"clActiveCaption", systemcolor(2)},
    {"clInactiveCaption", systemcolor(3)},
    {"clMenu", systemcolor(4)},
    {"clWindow", systemcolor(5)},
    {"clWindowFrame", systemcolor(6)},
    {"clMenuText", systemcolor(7)},
    {"clWindowText", systemcolor(8)},
    {"clCaptionText", systemcolor(9)},
    {"clActiveBorder", systemcolor(10)},
    {"clInactiveBorder", systemcolor(11)},
    {"clAppWorkSpace", systemcolor(12)},
    {"clHighlight", systemcolor(13)},
    {"clHighlightText", systemcolor(14)},
    {"clBtnFace", systemcolor(15)},
    {"clBtnShadow", systemcolor(16)},
    {"clGrayText", systemcolor(17)},
    {"clBtnText", systemcolor(18)},
    {"clInactiveCaptionText", systemcolor(19)},
    {"clBtnHighlight", systemcolor(20)},
    {"cl3DDkShadow", systemcolor(21)},
    {"cl3DLight", systemcolor(22)},
    {"clInfoText", systemcolor(23)},
    {"clInfoBk", systemcolor(24)},
    {"clHotLight", systemcolor(26)},
    {"clGradientActiveCaption", systemcolor(27)},
    {"clGradientInactiveCaption", systemcolor(28)},
    {"clMenuHighlight", systemcolor(29)},
    {"clMenuBar", systemcolor(30)},
}};

std::optional<std::uint32_t> hexbyte(std::string_view digits) {
  std::uint32_t value = 0;
  // Base-16 from_chars accepts neither sign nor "0x"; the whole text must be consumed, so "" or
  // "g0" gives nullopt.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

} // namespace

std::string colortohtml(const std::string& value) {
  if (value.starts_with("cl")) {
    // The rest of the name is handed to the browser as a colour name, for example "clRed" becomes
    // "Red".
    const std::string name = value.substr(2);
    return name == "WindowText" ? "black" : name;
  }
  const auto number = parsewholenumber(value);
  // Stored colours are 32-bit, written signed or unsigned.
  if (!number || *number < INT32_MIN || *number > UINT32_MAX) return {};
  // Signed and unsigned forms meet here: -16777208 and 4278190088 both become 0xFF000008.
  const auto color = static_cast<std::uint32_t>(*number);
  // A system colour has no fixed RGB; black is what the desktop mostly shows.
  if (color >> 24 == 0xFF) return "black";
  char html[8];
  // The low byte is red. Example: 255 (0x0000FF) gives "#ff0000".
  std::snprintf(html, sizeof html, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return html;
}

std::string HtmlToColor(const std::string& color) {
  if (color.starts_with('#')) {
    const std::string_view digits = std::string_view(color).substr(1);
    // Any length other than six digits, for example "#fff", gives "0", which is black.
    if (digits.size() != 6) return "0";
    const auto red = hexbyte(digits.substr(0, 2));
    const auto green = hexbyte(digits.substr(2, 2));
    const auto blue = hexbyte(digits.substr(4, 2));
    if (!red || !green || !blue) return "0";
    // Red goes back into the low byte. Example: "#ff8000" gives 0x0080FF, written as "33023".
    return std::to_string(*blue << 16 | *green << 8 | *red);
  }
  // "red" becomes "clred" and matches clRed, giving "255"; input that already starts with "cl"
  // becomes "clclRed", matches nothing, and gives "0".
  const std::string name = "cl" + color;
  for (const NamedColor& named : kNamedColors)
    if (platform::asciiEqualIgnoringCase(named.name, name)) return std::to_string(named.value);
  return "0";
}
