#pragma once
// Files carried inside the program image (generated at build time).
#include <cstddef>
#include <string>
#include <string_view>

struct EmbeddedFile {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

struct EmbeddedEntry {
  const char* name; // null ends a table
  EmbeddedFile file;
};

extern const EmbeddedEntry kEmbeddedSql[];   // admin/sql/*.sql by name without extension
extern const EmbeddedEntry kEmbeddedSigns[]; // tactical signs by name without ".png"

// The update scripts and schema files, by exact name.
EmbeddedFile embeddedsql(std::string_view name);
// A tactical-sign picture. Names compare without regard to case (umlauts
// included), as resource names do.
EmbeddedFile embeddedsign(std::string_view name);
