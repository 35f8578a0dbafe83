#pragma once
// Files carried inside the program image (generated at build time).
#include <cstddef>
#include <string_view>

struct EmbeddedFile {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The update scripts and schema files, by name without extension.
EmbeddedFile embeddedsql(const char* name);
// The tactical-sign pictures, by name without ".png".
EmbeddedFile embeddedsigns(const char* name);
