#include "platform/smallfilecache.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SmallFileCache::Version SmallFileCache::versionFrom(const struct ::stat& st) {
  Version version;
  version.size = st.st_size;
  version.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  version.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  version.inode = st.st_ino;
  version.device = st.st_dev;
  return version;
}

bool SmallFileCache::versionOf(const std::string& path, Version& version) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  version = versionFrom(st);
  return true;
}

// Reads the whole file; null when it is no longer the version asked for.
std::shared_ptr<const std::string> SmallFileCache::read(const std::string& path, const Version& version) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(version.size), '\0');
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat st{};
  const bool same = ::fstat(fd, &st) == 0 && versionFrom(st) == version && done == bytes->size();
  ::close(fd);
  return same ? std::shared_ptr<const std::string>(std::move(bytes)) : nullptr;
}

std::shared_ptr<const std::string> SmallFileCache::find(const std::string& path) {
  Version version;
  if (!versionOf(path, version) || static_cast<std::size_t>(version.size) > kMaxFileSize) return nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.version == version) return it->second.bytes;
  }
  auto bytes = read(path, version);
  if (bytes) store(path, version, bytes);
  return bytes;
}

void SmallFileCache::store(const std::string& path, const Version& version,
                           std::shared_ptr<const std::string> bytes) {
  std::lock_guard lock(mutex_);
  if (bytes->size() > capacity_) return;
  if (const auto it = entries_.find(path); it != entries_.end()) {
    held_ -= it->second.bytes->size();
    readOrder_.erase(it->second.age);
    entries_.erase(it);
  }
  while (held_ + bytes->size() > capacity_ && !readOrder_.empty()) {
    const auto oldest = entries_.find(readOrder_.front());
    held_ -= oldest->second.bytes->size();
    entries_.erase(oldest);
    readOrder_.pop_front();
  }
  held_ += bytes->size();
  readOrder_.push_back(path);
  entries_.emplace(path, Entry{version, std::move(bytes), std::prev(readOrder_.end())});
}

std::size_t SmallFileCache::bytesHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

} // namespace platform
