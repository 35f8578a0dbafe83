/*
 * Parses decimal whole numbers strictly. Blanks are trimmed, a leading "+" is dropped because
 * std::from_chars accepts only "-", and the whole text must be read and fit in 64 bits. So " +12 "
 * gives 12, while "12a" and a 20-digit number give nullopt.
 */
#include "pages/numbers.h"

#include "pages/tagtext.h"

#include <charconv>
#include <stdexcept>
#include <string>

std::optional<std::int64_t> parsewholenumber(std::string_view text) {
  text = trimblanks(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string wholenumbertext(std::string_view text) {
  const auto number = parsewholenumber(text);
  return number ? std::to_string(*number) : std::string();
}

std::int64_t requirewholenumber(std::string_view text) {
  const auto value = parsewholenumber(text);
  if (!value) throw std::invalid_argument("'" + std::string(text) + "' ist kein gültiger Integerwert");
  return *value;
}
