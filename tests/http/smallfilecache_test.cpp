// The cache of small static files: what it keeps, what it gives back after
// an edit, and that it stays within its capacity.
#include "platform/smallfilecache.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets a file's modification time, so an edit within one clock tick shows.
void touch(const std::string& path, long seconds) {
  // The first time is access, the second modification; both become the given seconds.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // Flags 0 follow a symbolic link to the file itself.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SmallFileCache, KeepsSmallFilesUntilTheyChange) {
  TempFolder folder;
  platform::SmallFileCache cache;
  const std::string path = folder.write("a.css", "alt");
  const auto first = cache.find(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "alt");
  EXPECT_EQ(cache.find(path), first) << "the second request is served from memory";

  // The same size means size alone cannot show the edit; the new modification time does.
  folder.write("a.css", "neu"); // the same size
  touch(path, 1000000);
  const auto edited = cache.find(path);
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, "neu");
  EXPECT_EQ(*first, "alt") << "an answer being sent keeps its bytes";
  // Only the new three bytes are counted; the old version no longer counts against the cache.
  EXPECT_EQ(cache.bytesHeld(), 3u);
}

TEST(SmallFileCache, LeavesLargeMissingAndOtherFilesToTheDisk) {
  TempFolder folder;
  platform::SmallFileCache cache;
  // One byte over kMaxFileSize is refused, while exactly kMaxFileSize is kept: the limit is
  // inclusive.
  EXPECT_FALSE(cache.find(folder.write("gross.js", std::string(platform::SmallFileCache::kMaxFileSize + 1, 'x'))));
  EXPECT_TRUE(cache.find(folder.write("genau.js", std::string(platform::SmallFileCache::kMaxFileSize, 'x'))));
  EXPECT_FALSE(cache.find(folder.path() + "fehlt.css"));
  EXPECT_FALSE(cache.find(folder.path())) << "a folder";
  // An empty file is cached as an empty string, unlike a missing file or a folder, which give
  // nothing.
  const auto empty = cache.find(folder.write("leer.css", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(SmallFileCache, DropsTheFilesReadLongestAgoBeyondItsCapacity) {
  TempFolder folder;
  // Capacity 100 holds two 40-byte files but not three, since 120 exceeds it.
  platform::SmallFileCache cache(100);
  const std::string a = folder.write("a", std::string(40, 'a'));
  const std::string b = folder.write("b", std::string(40, 'b'));
  const std::string c = folder.write("c", std::string(40, 'c'));
  const auto keptA = cache.find(a);
  const auto keptB = cache.find(b);
  // The third file would make 120 bytes, so a, read longest ago, is dropped, leaving 80.
  cache.find(c); // a leaves
  EXPECT_EQ(cache.bytesHeld(), 80u);
  EXPECT_EQ(cache.find(b), keptB);
  // Reading a again adds 40 bytes, so another entry must leave to stay within 100.
  EXPECT_NE(cache.find(a), keptA) << "read again from disk";
  EXPECT_LE(cache.bytesHeld(), 100u);
}

// The compressed forms are made once per version, counted with the entry
// and dropped with it; the content tag follows the bytes.
TEST(SmallFileCache, KeepsCompressedFormsWithTheVersion) {
  TempFolder folder;
  platform::SmallFileCache cache;
  std::string text;
  // Repeated rules make a text that compresses well, so brotli can be expected to beat gzip.
  for (int i = 0; i < 500; ++i) text += ".regel-" + std::to_string(i) + " { color: red; }\n";
  const std::string path = folder.write("stil.css", text);
  const auto file = cache.lookup(path);
  ASSERT_TRUE(file && file->bytes);
  EXPECT_EQ(file->tag, platform::contentTag(text));
  EXPECT_EQ(file->tag.size(), 12u);
  const auto gzip = cache.encoded(path, file, platform::ContentEncoding::Gzip);
  const auto brotli = cache.encoded(path, file, platform::ContentEncoding::Brotli);
  EXPECT_LT(brotli->size(), gzip->size());
  // A fresh lookup of the unchanged file yields the same gzip object, not a second compression.
  EXPECT_EQ(cache.encoded(path, cache.lookup(path), platform::ContentEncoding::Gzip), gzip) << "made once";
  // Identity hands back the raw bytes themselves.
  EXPECT_EQ(cache.encoded(path, file, platform::ContentEncoding::Identity), file->bytes);
  // Raw bytes and both compressed forms all count against the capacity.
  EXPECT_EQ(cache.bytesHeld(), text.size() + gzip->size() + brotli->size());

  folder.write("stil.css", "a{}");
  touch(path, 1000000);
  const auto edited = cache.lookup(path);
  EXPECT_NE(edited->tag, file->tag);
  EXPECT_EQ(cache.bytesHeld(), 3u) << "the old version left with its compressed forms";
  // The new version's gzip is made from its own bytes, not taken from the old entry.
  EXPECT_NE(cache.encoded(path, edited, platform::ContentEncoding::Gzip), gzip);
}

} // namespace
