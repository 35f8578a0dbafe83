#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// A whole number written in decimal with an optional sign, blanks around it
// allowed; nullopt for anything else, the empty text included.
std::optional<std::int64_t> parsewholenumber(std::string_view text);

// As parsewholenumber, throwing std::invalid_argument ("'x' ist kein gültiger
// Integerwert") for anything else.
std::int64_t requirewholenumber(std::string_view text);
