#pragma once
// An empty file of its own (mode 0600), removed again when the object goes.
#include <string>

namespace platform {

class TemporaryFile {
public:
  TemporaryFile() = default; // no file
  // In folder, or in the system's temporary folder when folder is empty; the
  // name begins with prefix. Throws std::runtime_error (message in German)
  // when no file can be made.
  static TemporaryFile create(const std::string& folder, const std::string& prefix);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  const std::string& path() const { return path_; }
  void remove();
  // The file stays (it was moved or handed on); the object forgets it.
  void release() { path_.clear(); }

private:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

} // namespace platform
