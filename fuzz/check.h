#pragma once
// What the harnesses share: a broken property stops the run like a crash, so
// libFuzzer keeps the input that shows it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input as two texts, split at its first NUL byte (the second is empty
// without one), so one input can carry a template and its request.
inline std::pair<std::string, std::string> splitinput(std::string_view input) {
  const auto nul = input.find('\0');
  if (nul == std::string_view::npos) return {std::string(input), {}};
  return {std::string(input.substr(0, nul)), std::string(input.substr(nul + 1))};
}

} // namespace fuzz
