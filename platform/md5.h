#pragma once
#include <string>
#include <string_view>

namespace platform {

// MD5 of the bytes, as 32 lower-case hexadecimal characters.
std::string md5hex(std::string_view bytes);

} // namespace platform
