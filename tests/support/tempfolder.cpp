/*
 * Owns a uniquely named folder under the system's temporary directory, made by mkdtemp and removed
 * with all its contents when the object goes. write and read take paths relative to it.
 */
#include "support/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // The trailing slash lets callers append names directly, as in path() + "lock".
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& relativePath, const std::string& bytes) const {
  const fs::path target = fs::path(path_) / relativePath;
  fs::create_directories(target.parent_path());
  // Missing parent folders are created first, and an existing file is overwritten.
  std::ofstream(target, std::ios::binary) << bytes;
  return target.string();
}

std::string TempFolder::read(const std::string& relativePath) const {
  // A missing file yields an empty string, not an exception.
  std::ifstream in(fs::path(path_) / relativePath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
