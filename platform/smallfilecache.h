#pragma once
// Small files answered from memory. A static file is asked for again and
// again (style sheets, scripts, icons); reading it each time costs an open,
// a read and a close per request. A file up to kMaxFileSize is read once and
// served from memory while its size, modification time and inode stay the
// same (one stat per request), so a file edited while the service runs goes
// out changed at once. Beside the bytes an entry keeps their content tag
// and, once a client asked for them, their compressed forms, made once per
// version and dropped with it. The cache holds at most its capacity, the
// compressed forms counted; the files read longest ago leave first. Safe for
// any number of threads.
#include "platform/httpcompression.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct stat;

namespace platform {

// 12 hexadecimal characters of a hash of the bytes: names their version in
// an address ("?v=…"), so it changes whenever they do.
std::string contentTag(std::string_view bytes);

// A version of a file: what one stat tells.
struct FileVersion {
  long long size = -1, modified = -1, changed = -1; // times in ns since 1970
  unsigned long long inode = 0, device = 0;
  bool operator==(const FileVersion&) const = default;
};

// One version of a file as the cache found it.
struct CachedFile {
  static constexpr std::size_t kDerivedSlots = 32;

  CachedFile() = default;
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;
  ~CachedFile();

  FileVersion version;
  std::shared_ptr<const std::string> bytes; // null: larger than kMaxFileSize, streamed from disk
  std::string tag;                          // contentTag of bytes; empty without them

  // A short text made from this version (an answer's head lines, say),
  // kept with it: the slot (below kDerivedSlots) holds what make gave the
  // first time, and later calls read it without a lock. Its owner decides
  // what each slot means.
  template <class Make>
  const std::string& derived(std::size_t slot, Make&& make) const;

private:
  friend class SmallFileCache;
  mutable std::mutex encodingMutex; // one compression per form, however many ask
  mutable std::shared_ptr<const std::string> gzip, brotli;
  mutable std::array<std::atomic<const std::string*>, kDerivedSlots> derived_{};
};

template <class Make>
const std::string& CachedFile::derived(std::size_t slot, Make&& make) const {
  std::atomic<const std::string*>& held = derived_.at(slot);
  if (const std::string* text = held.load(std::memory_order_acquire)) return *text;
  auto made = std::make_unique<const std::string>(make());
  const std::string* expected = nullptr;
  if (held.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *expected; // another thread was first
}

class SmallFileCache {
public:
  static constexpr std::size_t kMaxFileSize = 1024 * 1024;

  explicit SmallFileCache(std::size_t capacity = 16 * 1024 * 1024) : capacity_(capacity) {}

  // The file as it is now; null when it is not a regular file or unreadable.
  std::shared_ptr<const CachedFile> lookup(const std::string& path);
  // Its bytes alone, or null where lookup gives none (or a large file).
  std::shared_ptr<const std::string> find(const std::string& path);

  // The file's bytes in the coding, compressed with the best effort on the
  // first call for that coding and kept with the entry; the bytes
  // themselves for identity or a file without them.
  std::shared_ptr<const std::string> encoded(const std::string& path,
                                             const std::shared_ptr<const CachedFile>& file,
                                             ContentEncoding encoding);
  // The same when it is made already; null while it is not (or being made),
  // so the caller never waits for a compression.
  static std::shared_ptr<const std::string> encodedIfMade(const std::shared_ptr<const CachedFile>& file,
                                                          ContentEncoding encoding);

  std::size_t bytesHeld() const;

private:
  struct Entry {
    std::shared_ptr<const CachedFile> file;
    std::size_t held = 0; // its bytes and compressed forms
    std::list<std::string>::iterator age;
  };

  static FileVersion versionFrom(const struct ::stat& st);
  static bool versionOf(const std::string& path, FileVersion& version);
  static std::shared_ptr<const std::string> read(const std::string& path, const FileVersion& version);
  void store(const std::string& path, std::shared_ptr<const CachedFile> file);
  void makeRoom(std::size_t bytes, const std::string& keep); // under mutex_
  void drop(std::unordered_map<std::string, Entry>::iterator entry); // under mutex_

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> readOrder_; // oldest first
  std::size_t held_ = 0;
};

} // namespace platform
