#include "host/mdlUniversal_Dateisystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

bool TryCreateDirectory(const std::string& folder) {
  const std::filesystem::path path(normalizepath(folder));
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return true;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

std::string normalizepath(const std::string& path) {
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}
