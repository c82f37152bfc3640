#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "os/FileContents.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/RootTest.h"

namespace {

class FileContentsTest : public RootTest {};

TEST_F(FileContentsTest, OnlyARegularFileWithinTheLimitIsRead) {
  const std::string fifo = sandbox.path("fifo");
  hostile::makeFifo(fifo);
  const std::string held = sandbox.path("held");
  hostile::makeFifo(held);
  // A writer that keeps its end open and never writes.
  const os::Descriptor writer(::open(held.c_str(), O_RDWR | O_CLOEXEC));
  const std::string linked = sandbox.path("linked");
  std::filesystem::create_symlink(fifo, linked);
  const std::string sparse = sandbox.path("sparse");
  hostile::makeSparse(sparse, off_t{3} << 30);
  const std::string exact = sandbox.writeFile("exact", std::string(64, 'x'));

  const struct {
    std::string path;
    size_t limit;
    std::optional<std::string> read;
    int error;
  } cases[] = {
      {exact, 64, std::string(64, 'x'), 0},
      {exact, 63, std::nullopt, EFBIG},
      {fifo, os::kWholeFileLimit, std::nullopt, EINVAL},
      {held, os::kWholeFileLimit, std::nullopt, EINVAL},
      {linked, os::kWholeFileLimit, std::nullopt, EINVAL},
      {"/dev/zero", os::kWholeFileLimit, std::nullopt, EINVAL},
      {sandbox.path(""), os::kWholeFileLimit, std::nullopt, EISDIR},
      {sparse, os::kWholeFileLimit, std::nullopt, EFBIG},
      {sandbox.path("missing"), os::kWholeFileLimit, std::nullopt, ENOENT},
  };
  for (const auto& test : cases) {
    std::optional<std::string> read;
    int error = 0;
    ASSERT_TRUE(hostile::endsDespiteFifo(
        [&] {
          errno = 0;
          read = os::readFile(test.path, test.limit);
          error = read ? 0 : errno;
        },
        fifo))
        << test.path;
    EXPECT_EQ(read, test.read) << test.path;
    EXPECT_EQ(error, test.error) << test.path;
  }
}

TEST_F(FileContentsTest, FilesOfTheKernelAreReadThoughTheyShowNoSize) {
  const auto status = os::readFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_THAT(*status, testing::HasSubstr("\nPid:"));
  EXPECT_EQ(os::readFile("/proc/self/status", 8), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
}

TEST_F(FileContentsTest, TheStartOfAFileIsReadWhateverItsLength) {
  const std::string path = sandbox.writeFile("flag", "jbfldrnc\nand more");
  EXPECT_EQ(os::readFileStart(path, 9), "jbfldrnc\n");
  EXPECT_EQ(os::readFileStart(path, 100), "jbfldrnc\nand more");
  EXPECT_EQ(os::readFileStart("/dev/zero", 9), std::nullopt);
}

}  // namespace
