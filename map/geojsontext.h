#pragma once
// JSON as the map reads and writes it: positions are texts that pass through
// unchanged, so the reader keeps every number as the text it was written in.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The JSON text as a tree in which every number is a string holding the
// number's text as written. Throws nlohmann::json::exception when the text is
// no JSON.
nlohmann::json readkeepingnumbers(const std::string& text);

// Whether the text is one JSON number (blanks around it allowed).
bool isjsonnumber(std::string_view text);

// The inside of a JSON string literal for the text: quotes, backslashes and
// control characters escaped, and every character beyond ASCII as \uXXXX, so
// the answer reads the same whatever charset a client assumes.
std::string jsonstringtext(const std::string& text);
