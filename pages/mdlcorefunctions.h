#pragma once
// Status colours: options of the database read once into the host at connect,
// and their HTML form for the pages.
#include <cstdint>
#include <string>

// Reads the colour and status-board options into the host's fields. A colour
// option that is not a whole number throws std::runtime_error, which stops
// start-up.
void loadstatusfarben();

// "#rrggbb" of the status (0..9); "#FFFFFF" for anything else.
std::string getstatuscolor(const std::string& status);

// "#rrggbb" of a colour in the Windows layout (red in the lowest byte, the
// highest byte ignored). A system colour (highest byte 0xFF) is shown as
// Windows shows it by default.
std::string colortohtml(std::uint32_t colour);
