#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Uniform in [0, bound) from the operating system's cryptographic source.
std::uint32_t secureRandomBelow(std::uint32_t bound);
// `count` characters drawn uniformly from `alphabet`.
std::string secureRandomString(std::size_t count, const std::string& alphabet);

} // namespace platform
