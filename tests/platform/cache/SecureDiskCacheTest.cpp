/*
 * Writes a cache through one object, changes its files on disk, and checks what a later read makes
 * of them. A cache is three files in one folder: the data, a digest in "_metadata" and the cookie.
 * The data reads back only while the digest matches it, and a refusal shows as an empty string;
 * the cookie is read apart from that check. Where a case builds a new object for the read, the
 * answer has to come from the disk.
 */
#include <sys/stat.h>

#include <filesystem>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/cache/SecureDiskCache.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::SecureDiskCache;

class SecureDiskCacheTest : public RootTest {
protected:
  // No slash at the end, since the suffixes given to file() bring their own. The first test passes
  // the folder with a slash and must reach the same files.
  std::string base = sandbox.path("home/Library/Caches/context/cache");
  std::string file(const char* suffix) const { return base + suffix; }
};

TEST_F(SecureDiskCacheTest, ACacheSurvivesARestartAndEditsReadAsEmpty) {
  SecureDiskCache(base + "/").writeCacheFile("<context>ü</context>", "etag-1");
  EXPECT_EQ(*os::readFile(file("/_data")), "<context>ü</context>");
  EXPECT_EQ(os::readFile(file("/_metadata"))->size(), 40u);
  // Another run of the product reads it.
  const auto restarted = os::runAndCapture({standins::builtFile("library-probe"), {"read-cache", base}});
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->output, "<context>ü</context>");
  EXPECT_EQ(SecureDiskCache(base).readCookie(), "etag-1");

  const std::string metadata = *os::readFile(file("/_metadata"));
  struct Edit {
    const char* file;
    std::string content;
  };
  for (const auto& [name, content] : {Edit{"/_data", "<context>u</context>"},
                                      {"/_metadata", metadata + "\n"},
                                      {"/_metadata",
                                       [&] {
                                         std::string lower = metadata;
                                         // Counts as an edit only because the stored digest
                                         // contains capital letters; the comparison must tell the
                                         // two cases apart.
                                         for (char& c : lower) c = static_cast<char>(std::tolower(c));
                                         return lower;
                                       }()},
                                      {"/_data", "\xff\xfe"}}) {
    SCOPED_TRACE(content);
    // Starts each round from a valid cache, so the refusal comes from this round's edit alone.
    SecureDiskCache(base).writeCacheFile("<context>ü</context>", "etag-1");
    os::writeFileAtomically(file(name), content);
    SecureDiskCache cache(base);
    EXPECT_FALSE(cache.isCachedDataValid());
    EXPECT_EQ(cache.readCacheFile(), "");
    EXPECT_EQ(cache.readCookie(), "etag-1");
  }
  std::filesystem::remove(file("/_metadata"));
  EXPECT_EQ(SecureDiskCache(base).readCacheFile(), "");
}

TEST_F(SecureDiskCacheTest, AFifoALinkToADeviceOrAHugeFileAtAnyOfItsNamesReadsAsEmptyAtOnce) {
  const std::string fifo = sandbox.path("fifo");
  hostile::makeFifo(fifo);
  const struct {
    const char* what;
    // Puts its item at the given path, which must be free, as create_symlink fails on a name in
    // use. The FIFO is moved there and so leaves its old path, /dev/zero has no end, and the
    // sparse file claims 2 << 30 bytes, 2 GiB.
    std::function<void(const std::string&)> plant;
  } plants[] = {
      {"a FIFO", [&](const std::string& at) { std::filesystem::rename(fifo, at); }},
      {"a link to a FIFO", [&](const std::string& at) { std::filesystem::create_symlink(fifo, at); }},
      {"a link to a device", [&](const std::string& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a sparse file", [&](const std::string& at) { hostile::makeSparse(at, off_t{2} << 30); }},
  };
  for (const char* name : {"/_data", "/_metadata", "/_cookie"}) {
    for (const auto& [what, plant] : plants) {
      SCOPED_TRACE(std::string(what) + " at " + name);
      SecureDiskCache(base).writeCacheFile("<context/>", "etag-1");
      std::filesystem::remove(file(name));
      // The FIFO round moves the FIFO away, so the next round needs a new one for its link.
      if (!std::filesystem::exists(fifo)) hostile::makeFifo(fifo);
      plant(file(name));
      // Opening a FIFO to read waits for a writer, so the helper is told where the FIFO is now: at
      // the cache name after a move, otherwise at its first path.
      const std::string stuck = std::string(what) == "a FIFO" ? file(name) : fifo;
      std::string data, cookie;
      ASSERT_TRUE(hostile::endsDespiteFifo(
          [&] {
            SecureDiskCache cache(base);
            data = cache.readCacheFile();
            cookie = cache.readCookie();
          },
          stuck));
      // A bad cookie costs the cookie alone; bad data or metadata costs the data and leaves the
      // cookie readable.
      EXPECT_EQ(data, std::string(name) == "/_cookie" ? "<context/>" : "");
      EXPECT_EQ(cookie, std::string(name) == "/_cookie" ? "" : "etag-1");
    }
  }
}

TEST_F(SecureDiskCacheTest, DataPastItsLimitReadsAsEmptyThoughItsDigestMatches) {
  // The limit is 64 << 20 = 67108864 bytes: that size still reads back, one byte more does not.
  for (const auto& [size, kept] : {std::pair{size_t{64} << 20, true}, {(size_t{64} << 20) + 1, false}}) {
    const std::string data(size, 'd');
    SecureDiskCache cache(base);
    cache.writeCacheFile(data, "etag-1");
    // Writing has no such limit: the larger file reaches the disk in full, so the refusal below
    // comes from the read.
    ASSERT_EQ(std::filesystem::file_size(file("/_data")), size);
    EXPECT_EQ(cache.readCacheFile() == data, kept) << size;
    EXPECT_EQ(cache.isCachedDataValid(), kept) << size;
  }
}

TEST_F(SecureDiskCacheTest, TheCallerWordAndTheFixedWordsBindTheCache) {
  SecureDiskCache(base, "user-1").writeCacheFile("data", "");
  EXPECT_EQ(SecureDiskCache(base, "user-1").readCacheFile(), "data");
  EXPECT_EQ(SecureDiskCache(base, "user-2").readCacheFile(), "");
  EXPECT_EQ(SecureDiskCache(base).readCacheFile(), "");
  SecureDiskCache(base).writeCacheFile("data", "");
  EXPECT_EQ(SecureDiskCache(base, "user-1").readCacheFile(), "");

  // Another build with other words cannot read these caches; anyone who knows only the files cannot forge one.
  sandbox.setSetting("cacheDigestPrefix", "other");
  EXPECT_EQ(SecureDiskCache(base).readCacheFile(), "");
}

TEST_F(SecureDiskCacheTest, WritingReplacesEverythingAndInvalidatingRemovesEverything) {
  SecureDiskCache cache(base);
  cache.writeCacheFile("first data", "first cookie");
  // Shorter data and an empty cookie, so bytes left from the first write would show.
  cache.writeCacheFile("second", "");
  EXPECT_EQ(cache.readCacheFile(), "second");
  EXPECT_EQ(*os::readFile(file("/_cookie")), "");

  EXPECT_TRUE(cache.invalidateCacheFile());
  for (const char* name : {"/_data", "/_metadata", "/_cookie"}) EXPECT_FALSE(std::filesystem::exists(file(name)));
  EXPECT_EQ(cache.readCacheFile(), "");
  EXPECT_EQ(cache.readCookie(), "");
  EXPECT_TRUE(cache.invalidateCacheFile());

  // A data file that cannot be deleted leaves the cache in place, which the result says.
  cache.writeCacheFile("kept", "");
  std::filesystem::remove(file("/_data"));
  std::filesystem::create_directories(file("/_data/inside"));
  EXPECT_FALSE(cache.invalidateCacheFile());
  EXPECT_FALSE(std::filesystem::exists(file("/_cookie")));
}

TEST_F(SecureDiskCacheTest, AMetadataFileThatCannotBeWrittenLeavesNoFiles) {
  SecureDiskCache cache(base);
  cache.writeCacheFile("old", "old cookie");
  std::filesystem::remove(file("/_metadata"));
  // A folder stands where the digest has to go, so the write cannot finish. New data or an old
  // cookie left behind would belong to no digest, hence both names must be gone.
  std::filesystem::create_directories(file("/_metadata/blocked"));
  cache.writeCacheFile("new", "new cookie");
  EXPECT_FALSE(std::filesystem::exists(file("/_data")));
  EXPECT_FALSE(std::filesystem::exists(file("/_cookie")));
  EXPECT_EQ(cache.readCacheFile(), "");
}

}  // namespace
