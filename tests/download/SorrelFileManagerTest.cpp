#include <cerrno>

#include "download/engine/SorrelFileManager.h"
#include "download/engine/ruskUtilities.h"
#include "os/FileContents.h"
#include "tests/support/RootTest.h"

namespace {

class SorrelFileManagerTest : public RootTest {
protected:
  std::string create(std::uint64_t bytes, std::uint64_t segment) {
    const std::string path = sandbox.writeFile("dl/file.sorreldownload.sorrel", "");
    EXPECT_TRUE(manager.init(path));
    EXPECT_TRUE(manager.writeSorrelMetaInfoString());
    EXPECT_TRUE(manager.writeHeaders(headers, bytes / segment));
    return path;
  }

  std::map<std::string, std::string> headers = {{"DOWNLOAD_START_ADDRESS", "0"}, {"ETAG", "\"v1\""},
                                                {"FILE_SIZE", "5000000"},        {"NO_Of_BYTES_TO_DOWNLOAD", "5000000"},
                                                {"SEGMENT_SIZE", "2097152"},     {"SERVER_PATH", "http://h/file"}};
  SorrelFileManager manager;
};

TEST_F(SorrelFileManagerTest, LaysOutRecordsAndHeadersAtFixedOffsets) {
  constexpr std::uint64_t kSegment = 2097152;
  for (const auto& [bytes, segments] : {std::pair<std::uint64_t, int>{5000000, 3}, {4194304, 2}}) {
    SCOPED_TRACE(bytes);
    SorrelFileManager fresh;
    const std::string path = sandbox.writeFile("layout/f.sorrel", "");
    ASSERT_TRUE(fresh.init(path));
    ASSERT_TRUE(fresh.writeSorrelMetaInfoString());
    ASSERT_TRUE(fresh.writeHeaders(headers, bytes / kSegment));
    std::uint64_t value = 0;  // as every caller presets it
    ASSERT_TRUE(fresh.getBytesDownloadedForSegment(0, value));
    EXPECT_EQ(value, 0u);  // the magic's newline reads as no bytes yet
    for (int i = 0; i < segments; ++i) ASSERT_TRUE(fresh.updateSorrelSegmentData(i, i + 1));
    fresh.close();

    const std::string content = *os::readFile(path);
    EXPECT_EQ(content.substr(0, 18), "Norvu_Download_001");
    EXPECT_EQ(content.substr(18, 21), std::string(19, ' ') + "1\n");
    EXPECT_EQ(content.substr(39, 21), std::string(19, ' ') + "2\n");
    const std::string third = segments == 3 ? std::string(19, ' ') + "3\n" : std::string(21, '\0');
    EXPECT_EQ(content.substr(60, 21), third);
    EXPECT_EQ(content.substr(81),
              "<headers>@START@DOWNLOAD_START_ADDRESS{|}0@END@@START@ETAG{|}\"v1\"@END@@START@FILE_SIZE{|}5000000@END@"
              "@START@NO_Of_BYTES_TO_DOWNLOAD{|}5000000@END@@START@SEGMENT_SIZE{|}2097152@END@@START@SERVER_PATH{|}"
              "http://h/file@END@</headers>");
  }
}

TEST_F(SorrelFileManagerTest, ReadsBackWhatItWrote) {
  const std::string path = create(5000000, 2097152);
  ASSERT_TRUE(manager.updateSorrelSegmentData(1, 2097152));
  ASSERT_TRUE(manager.updateSorrelSegmentData(2, 12345));
  manager.close();

  SorrelFileManager reader;
  ASSERT_TRUE(reader.init(path));
  EXPECT_TRUE(reader.validateSorrelFile());
  std::map<std::string, std::string> read;
  ASSERT_TRUE(reader.readHeaders(read));
  EXPECT_EQ(read, headers);
  for (const auto& [index, expected] : {std::pair<int, std::uint64_t>{0, 0}, {1, 2097152}, {2, 12345}, {3, 0}}) {
    std::uint64_t bytes = 0;
    ASSERT_TRUE(reader.getBytesDownloadedForSegment(index, bytes));
    EXPECT_EQ(bytes, expected) << index;
  }
}

TEST_F(SorrelFileManagerTest, RefusesAForeignOrShortMagic) {
  for (const char* start : {"Norvu_Download_002\n", "Norvu_Download_00", "norvu_Download_001\n", ""}) {
    SorrelFileManager reader;
    ASSERT_TRUE(reader.init(sandbox.writeFile("magic.sorrel", start)));
    EXPECT_FALSE(reader.validateSorrelFile()) << start;
  }
  SorrelFileManager reader;
  ASSERT_TRUE(reader.init(sandbox.writeFile("magic.sorrel", "Norvu_Download_001")));
  EXPECT_TRUE(reader.validateSorrelFile());
}

TEST_F(SorrelFileManagerTest, ParsesTheHeaderBlockAsItsReaderAlwaysHas) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* text;
    bool parsed;
    Map map;
  };
  for (const Case& c : {
           Case{"<headers>@START@A{|}1@END@", false, {}},
           {"</headers><headers>", false, {}},
           {"<headers></headers>", true, {}},
           {"<headers>@START@URL{|}a{|}b@END@</headers>", true, {{"URL", "a{|}b"}}},
           {"<headers>@START@ETAG{|}1@END@@START@ETAG{|}2@END@</headers>", true, {{"ETAG", "2"}}},
           {"<headers>@START@ab@END@@START@K{|}@END@</headers>", true, {{"K", ""}}},
           {"<headers>@END@@START@K{|}v@END@</headers>", true, {}},
       }) {
    Map map;
    EXPECT_EQ(SorrelFileManager::populateHeadersDictFromHeadersXml(c.text, map), c.parsed) << c.text;
    EXPECT_EQ(map, c.map) << c.text;
  }
}

TEST_F(SorrelFileManagerTest, RefusesWorkWhileClosedAndDeletesAndResetsByItsPath) {
  std::uint64_t bytes = 0;
  EXPECT_FALSE(manager.validateSorrelFile());
  EXPECT_FALSE(manager.updateSorrelSegmentData(0, 1));
  EXPECT_FALSE(manager.getBytesDownloadedForSegment(0, bytes));
  EXPECT_FALSE(manager.writeSorrelMetaInfoString());
  EXPECT_FALSE(manager.writeHeaders({}, 0));
  std::map<std::string, std::string> map;
  EXPECT_FALSE(manager.readHeaders(map));
  EXPECT_TRUE(manager.deleteSorrelFile());  // no path yet
  EXPECT_FALSE(manager.init(sandbox.path("missing.sorrel")));
  EXPECT_EQ(manager.getLastError().type, ERROR_FILE_SYSTEM);

  const std::string path = create(5000000, 2097152);
  ASSERT_TRUE(manager.resetSorrelFile());
  EXPECT_TRUE(manager.isInitialized());
  EXPECT_EQ(*os::readFile(path), "");
  ASSERT_TRUE(manager.deleteSorrelFile());
  EXPECT_FALSE(ruskUtilities::isFilePresent(path));
  EXPECT_TRUE(manager.deleteSorrelFile());  // already gone

  // What stands at the path now cannot be removed: a folder with something in it.
  sandbox.writeFile("dl/file.sorreldownload.sorrel/inside", "");
  EXPECT_FALSE(manager.deleteSorrelFile());
  EXPECT_EQ(manager.getLastError().type, ERROR_FILE_SYSTEM);
  EXPECT_EQ(manager.getLastError().platformCode, static_cast<std::uint64_t>(ENOTEMPTY));
  EXPECT_EQ(manager.getLastError().message, "Failed to delete the file meta file.");
}

}  // namespace
