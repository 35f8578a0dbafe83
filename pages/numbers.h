#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A whole number written in decimal with an optional sign, blanks around it
// allowed; nullopt for anything else, the empty text included.
std::optional<std::int64_t> parsewholenumber(std::string_view text);

// The decimal text of a whole number as parsewholenumber reads it; empty for
// anything else. Request values that end up in statements take this form.
std::string wholenumbertext(std::string_view text);

// As parsewholenumber, throwing std::invalid_argument ("'x' ist kein gültiger
// Integerwert") for anything else.
std::int64_t requirewholenumber(std::string_view text);
