#pragma once
// Small files answered from memory. A static file is asked for again and
// again (style sheets, scripts, icons); reading it each time costs an open,
// a read and a close per request. A file up to kMaxFileSize is read once and
// served from memory while its size, modification time and inode stay the
// same (one stat per request), so a file edited while the service runs goes
// out changed at once. The cache holds at most its capacity; the files read
// longest ago leave first. Safe for any number of threads.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct stat;

namespace platform {

class SmallFileCache {
public:
  static constexpr std::size_t kMaxFileSize = 1024 * 1024;

  explicit SmallFileCache(std::size_t capacity = 16 * 1024 * 1024) : capacity_(capacity) {}

  // The file's bytes, or null when it is larger than kMaxFileSize, not a
  // regular file or unreadable (the caller then streams it from disk).
  std::shared_ptr<const std::string> find(const std::string& path);

  std::size_t bytesHeld() const;

private:
  struct Version {
    long long size = -1, modified = -1, changed = -1;
    unsigned long long inode = 0, device = 0;
    bool operator==(const Version&) const = default;
  };
  struct Entry {
    Version version;
    std::shared_ptr<const std::string> bytes;
    std::list<std::string>::iterator age;
  };

  static Version versionFrom(const struct ::stat& st);
  void store(const std::string& path, const Version& version, std::shared_ptr<const std::string> bytes);
  static bool versionOf(const std::string& path, Version& version);
  static std::shared_ptr<const std::string> read(const std::string& path, const Version& version);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> readOrder_; // oldest first
  std::size_t held_ = 0;
};

} // namespace platform
