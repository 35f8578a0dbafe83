/*
 * Creates a uniquely named empty file with mkstemp and owns its path, unlinking the file on
 * remove; moves hand the path over, so only one object deletes it.
 */
#include "platform/temporaryfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>
#include <utility>

namespace platform {

TemporaryFile TemporaryFile::create(const std::string& folder, const std::string& prefix) {
  std::filesystem::path place = folder;
  std::error_code ec;
  // An empty folder means the system temp directory, or /tmp if that cannot be found.
  if (place.empty()) place = std::filesystem::temp_directory_path(ec);
  if (ec) place = "/tmp";
  std::string pattern = (place / (prefix + "XXXXXX")).string();
  // mkstemp replaces the six X's in place, so pattern becomes the created file's path; the
  // descriptor is closed at once.
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0)
    throw std::runtime_error("Temporäre Datei konnte nicht angelegt werden: " +
                             std::string(std::strerror(errno)));
  ::close(descriptor);
  return TemporaryFile(std::move(pattern));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TemporaryFile::remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

} // namespace platform
