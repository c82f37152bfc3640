#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "download/engine/RuskFileUtil.h"
#include "download/engine/RuskSegmentMemoryPool.h"
#include "download/engine/ruskUtilities.h"
#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "tests/support/RootTest.h"

namespace {

class RuskFileLayerTest : public RootTest {};

TEST_F(RuskFileLayerTest, ReadsOnlyAllDigitNumbers) {
  struct Case {
    const char* text;
    std::size_t length;
    std::uint64_t value;
    bool ok;
  };
  for (const Case& c : {Case{"123", 3, 123, true},
                        {"12a", 3, 0, false},
                        {"2097152x", 7, 2097152, true},
                        {"2097152x", 8, 0, false},
                        {"", 0, 0, true},
                        {"abc", 0, 0, true}}) {
    std::uint64_t value = 99;
    EXPECT_EQ(ruskUtilities::getInt64FromString(c.text, c.length, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  std::string text;
  ruskUtilities::getStringFromInt64(UINT64_MAX, text);
  EXPECT_EQ(text, "18446744073709551615");
}

TEST_F(RuskFileLayerTest, TransfersAtOffsetsAndReadsShortAtTheEnd) {
  const std::string path = sandbox.writeFile("out.bin", "0123456789");
  RuskFileUtil file;
  ASSERT_TRUE(file.init(path));
  ASSERT_TRUE(file.writeSegment(8, "ABCD", 4));
  char buffer[6] = "-----";
  ASSERT_TRUE(file.readSegment(9, buffer, 5));
  EXPECT_STREQ(buffer, "BCD--");  // past the end: the rest of the buffer is left
  std::unique_ptr<unsigned char[]> all;
  std::uint64_t size = 0;
  ASSERT_TRUE(file.readCompleteFile(all, size, 2));
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(reinterpret_cast<const char*>(all.get()), "234567ABCD");
  EXPECT_TRUE(file.closeFile());
  EXPECT_TRUE(file.closeFile());  // closing a closed file is no failure
  EXPECT_FALSE(file.writeSegment(0, "x", 1));
  EXPECT_EQ(*os::readFile(path), "01234567ABCD");

  RuskFileUtil missing;
  EXPECT_FALSE(missing.init(sandbox.path("none.bin")));
  EXPECT_EQ(missing.getLastError().type, ERROR_FILE_SYSTEM);
  EXPECT_EQ(missing.getLastError().platformCode, ruskUtilities::kOtherFailure);
}

// Only a regular file opens: a link is not followed and a FIFO, with or without a reader, is refused at once.
TEST_F(RuskFileLayerTest, OpensOnlyARegularFileWithoutFollowingOrWaiting) {
  const std::string file = sandbox.writeFile("file.bin", "x");
  const std::string link = sandbox.path("link.bin");
  std::filesystem::create_symlink(file, link);
  const std::string fifo = sandbox.path("fifo.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const std::string& path;
    int flags;
    int error;  // 0: it opens
  };
  for (const Case& c :
       {Case{file, O_RDWR, 0}, Case{link, O_RDWR, ELOOP}, Case{link, O_WRONLY | O_CREAT, ELOOP},
        Case{fifo, O_RDWR, ENXIO}, Case{fifo, O_WRONLY, ENXIO}, Case{sandbox.root(), O_RDONLY, ENXIO}}) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.flags);
    errno = 0;
    const os::Descriptor opened(ruskUtilities::openRegularFile(c.path, c.flags));
    EXPECT_EQ(static_cast<bool>(opened), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
  EXPECT_EQ(*os::readFile(file), "x");
}

TEST_F(RuskFileLayerTest, ChangesFilesWithoutClobbering) {
  std::uint64_t err = 0;
  const std::string a = sandbox.writeFile("a", "A");
  const std::string b = sandbox.writeFile("b", "B");
  EXPECT_FALSE(ruskUtilities::renameFile(b.c_str(), a.c_str(), err));
  EXPECT_EQ(*os::readFile(a), "A");
  EXPECT_EQ(*os::readFile(b), "B");
  const std::string c = sandbox.path("c");
  EXPECT_TRUE(ruskUtilities::renameFile(c.c_str(), a.c_str(), err));
  EXPECT_EQ(*os::readFile(c), "A");
  EXPECT_FALSE(ruskUtilities::isFilePresent(a));
  EXPECT_FALSE(ruskUtilities::renameFile(nullptr, c.c_str(), err));
  EXPECT_FALSE(ruskUtilities::renameFile(a.c_str(), nullptr, err));

  EXPECT_TRUE(ruskUtilities::extendFileSize(sandbox.path("absent"), err, 100));
  EXPECT_FALSE(ruskUtilities::isFilePresent(sandbox.path("absent")));
  ASSERT_TRUE(ruskUtilities::extendFileSize(b, err, 5000));
  EXPECT_EQ(*os::readFile(b), "B" + std::string(4999, '\0'));

  EXPECT_TRUE(ruskUtilities::deleteFile(sandbox.path("absent").c_str(), err));
  EXPECT_FALSE(ruskUtilities::deleteFile(nullptr, err));

  std::uint64_t free = 0;
  EXPECT_TRUE(ruskUtilities::utilHaveEnoughSpace(sandbox.path("nothing/here"), 0, free));  // its volume is asked
  EXPECT_TRUE(ruskUtilities::utilHaveEnoughSpace(sandbox.root(), 1, free));
  EXPECT_FALSE(ruskUtilities::utilHaveEnoughSpace(sandbox.root(), UINT64_MAX / 2, free));
}

TEST_F(RuskFileLayerTest, AFailedExtensionDeletesTheFile) {
  std::uint64_t err = 0;
  const std::string path = sandbox.writeFile("big.bin", "x");
  EXPECT_FALSE(ruskUtilities::extendFileSize(path, err, UINT64_MAX / 4));
  EXPECT_EQ(err, ruskUtilities::kNotEnoughSpace);
  EXPECT_FALSE(ruskUtilities::isFilePresent(path));
}

TEST_F(RuskFileLayerTest, GrowsThePoolOnceAndReplacesSegmentsInTheirSlots) {
  RuskSegmentMemoryPool pool;
  DataSegment* segment = nullptr;
  EXPECT_FALSE(pool.createNextSegmentInPool(0, &segment));  // an empty pool cannot grow
  ASSERT_TRUE(pool.reserveSize(2));
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(2, &segment));
  EXPECT_TRUE(pool.createNextSegmentInPool(2, &segment));
  EXPECT_EQ(pool.capacity(), 4u);
  EXPECT_FALSE(pool.createNextSegmentInPool(8, &segment));  // grown once, to 8: still too small
  EXPECT_EQ(pool.capacity(), 8u);
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(0, nullptr));

  ASSERT_TRUE(pool.createAndGetSegmentFromPool(1, &segment));
  segment->init(4096, 1024, 1);
  EXPECT_EQ(segment->end, 5119u);
  ASSERT_TRUE(segment->allocateSegmentBuffer());
  EXPECT_EQ(segment->bufferSize, 1024u);
  DataSegment* again = nullptr;
  ASSERT_TRUE(pool.createAndGetSegmentFromPool(1, &again));
  EXPECT_EQ(again->size, 0u);
  EXPECT_EQ(again->buffer, nullptr);

  EXPECT_TRUE(pool.freeSegmentInPool(3));  // empty slot
  EXPECT_FALSE(pool.freeSegmentInPool(8));
  pool.freeAllAvailableSegment();
  EXPECT_EQ(pool.capacity(), 0u);

  DataSegment whole;
  whole.init(0, 0, 0);
  EXPECT_EQ(whole.end, 0u);
  whole.init(0, 1, 0);
  EXPECT_EQ(whole.end, 0u);  // a one-byte segment at 0 ends at 0 too: only its size tells
}

}  // namespace
