/*
 * Keeps small regular files in memory by path, each entry a CachedFile checked against a fresh
 * stat on every lookup. lookup returns the stored entry while its version matches; otherwise it
 * reads the file anew, tags it and hands it to store, which evicts entries in the order they were
 * stored until the new one fits. encoded adds compressed forms under the file's own mutex and then
 * counts their size under mutex_, never holding both locks at once. Files over kMaxFileSize are
 * stat-ed but never read or held.
 */
#include "platform/smallfilecache.h"

#include "platform/md5.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string contentTag(std::string_view bytes) { return md5hex(bytes).substr(0, 12); }

CachedFile::~CachedFile() {
  // Each non-null slot was released into it by derived, so it is freed here; relaxed order
  // suffices because destruction follows every use.
  for (const auto& text : derived_) delete text.load(std::memory_order_relaxed);
}

FileVersion SmallFileCache::versionFrom(const struct ::stat& st) {
  FileVersion version;
  version.size = st.st_size;
  // Seconds and nanoseconds fold into one count: 2 s and 5 ns give 2000000005.
  version.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  version.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  version.inode = st.st_ino;
  version.device = st.st_dev;
  return version;
}

bool SmallFileCache::versionOf(const std::string& path, FileVersion& version) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  version = versionFrom(st);
  return true;
}

// Reads the whole file; null when it is no longer the version asked for.
std::shared_ptr<const std::string> SmallFileCache::read(const std::string& path, const FileVersion& version) {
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
  // Checking the version on the open descriptor catches a file replaced or rewritten between the
  // stat and the read, as does a short read.
  const bool same = ::fstat(fd, &st) == 0 && versionFrom(st) == version && done == bytes->size();
  ::close(fd);
  return same ? std::shared_ptr<const std::string>(std::move(bytes)) : nullptr;
}

std::shared_ptr<const CachedFile> SmallFileCache::lookup(const std::string& path) {
  FileVersion version;
  if (!versionOf(path, version)) return nullptr;
  if (static_cast<std::size_t>(version.size) <= kMaxFileSize) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.file->version == version) return it->second.file;
  }
  // Not held (or too large to be): a new entry, made only now, since the
  // cached one serves every request but the first.
  auto file = std::make_shared<CachedFile>();
  file->version = version;
  // A large file gets an entry with null bytes and an empty tag, and it is never stored.
  if (static_cast<std::size_t>(version.size) > kMaxFileSize) return file;
  // A file that changes while it is read goes out from disk this time.
  file->bytes = read(path, file->version);
  // An unreadable or changed file is returned without bytes and not stored, so the next lookup
  // tries again.
  if (!file->bytes) return file;
  file->tag = contentTag(*file->bytes);
  store(path, file);
  return file;
}

std::shared_ptr<const std::string> SmallFileCache::find(const std::string& path) {
  const auto file = lookup(path);
  return file ? file->bytes : nullptr;
}

std::shared_ptr<const std::string> SmallFileCache::encoded(const std::string& path,
                                                           const std::shared_ptr<const CachedFile>& file,
                                                           ContentEncoding encoding) {
  if (encoding == ContentEncoding::Identity || !file->bytes) return file->bytes;
  std::shared_ptr<const std::string> made;
  {
    std::lock_guard lock(file->encodingMutex);
    auto& form = encoding == ContentEncoding::Gzip ? file->gzip : file->brotli;
    // A form made by an earlier call is returned without being counted again.
    if (form) return form;
    form = std::make_shared<const std::string>(compress(*file->bytes, encoding, CompressionEffort::Best));
    made = form;
  }
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(path);
  // Counting only while this very entry is stored keeps held_ equal to the sum of the stored
  // entries' held.
  if (it != entries_.end() && it->second.file == file) { // else it left meanwhile: nothing to count
    it->second.held += made->size();
    held_ += made->size();
    // Evicts other entries to make up for the new form; keep spares this one even if the cache
    // stays over capacity.
    makeRoom(0, path);
  }
  return made;
}

std::shared_ptr<const std::string> SmallFileCache::encodedIfMade(
    const std::shared_ptr<const CachedFile>& file, ContentEncoding encoding) {
  if (encoding == ContentEncoding::Identity || !file->bytes) return file->bytes;
  // try_to_lock gives null while another thread compresses, instead of waiting; a form not yet
  // made is null as well.
  const std::unique_lock lock(file->encodingMutex, std::try_to_lock);
  if (!lock) return nullptr;
  return encoding == ContentEncoding::Gzip ? file->gzip : file->brotli;
}

void SmallFileCache::store(const std::string& path, std::shared_ptr<const CachedFile> file) {
  const std::size_t size = file->bytes->size();
  std::lock_guard lock(mutex_);
  // A file larger than the whole capacity is still served from the returned entry but never held.
  if (size > capacity_) return;
  // The old version's entry goes first, so its bytes and compressed forms stop counting.
  if (const auto it = entries_.find(path); it != entries_.end()) drop(it);
  makeRoom(size, path);
  held_ += size;
  readOrder_.push_back(path);
  entries_.emplace(path, Entry{std::move(file), size, std::prev(readOrder_.end())});
}

void SmallFileCache::makeRoom(std::size_t bytes, const std::string& keep) {
  auto oldest = readOrder_.begin();
  while (held_ + bytes > capacity_ && oldest != readOrder_.end()) {
    if (*oldest == keep) {
      ++oldest;
      continue;
    }
    // The next position is taken before drop erases the current list node.
    const auto next = std::next(oldest);
    drop(entries_.find(*oldest));
    oldest = next;
  }
}

void SmallFileCache::drop(std::unordered_map<std::string, Entry>::iterator entry) {
  held_ -= entry->second.held;
  readOrder_.erase(entry->second.age);
  entries_.erase(entry);
}

std::size_t SmallFileCache::bytesHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

} // namespace platform
