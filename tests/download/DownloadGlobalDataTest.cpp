#include <zlib.h>

#include <filesystem>

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/ruskUtilities.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "standins/files/FileServer.h"
#include "tests/support/RootTest.h"

namespace {

std::string gzipped(const std::string& plain) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

/// Records what it is given and answers as told.
class RecordingIntercept : public IRuskIntercept {
public:
  explicit RecordingIntercept(int answer = 0) : m_answer(answer) {}
  int execute(InterceptType type, const void* data, unsigned int size) override {
    calls.emplace_back(type, type == REMOTE_FILE_INFO ? std::string(static_cast<const char*>(data), size) : "");
    return m_answer;
  }
  std::vector<std::pair<InterceptType, std::string>> calls;

private:
  int m_answer;
};

class DownloadGlobalDataTest : public RootTest {
protected:
  DownloadGlobalDataTest() : server(std::string(5000000, 'x')) {
    request.serverFullPath = server.url();
    request.targetFolderPath = sandbox.path("dl/sub");
    request.targetFileName = "file.bin";
  }

  std::unique_ptr<DownloadGlobalData> prepared(const RuskInputStruct& input) {
    auto download = std::make_unique<DownloadGlobalData>();
    EXPECT_TRUE(download->initialize(&input));
    return download;
  }

  standins::FileServer server;
  RuskInputStruct request;
};

TEST_F(DownloadGlobalDataTest, PreparesAFreshDownloadWithAFullSizeOutputAndAResumeFile) {
  auto download = prepared(request);
  RecordingIntercept info;
  download->addRuskIntercept(IRuskIntercept::REMOTE_FILE_INFO, &info);
  ASSERT_TRUE(download->initializeFileDownload());
  EXPECT_TRUE(download->getRuskPreference()->isFreshDownload);
  EXPECT_FALSE(download->getRuskPreference()->isSingleStreamFileDownload);
  EXPECT_TRUE(download->createdOutputFolder());
  EXPECT_EQ(download->getRemoteFileSize(), 5000000u);
  EXPECT_EQ(download->getBytesToDownload(), 5000000u);
  ASSERT_EQ(info.calls.size(), 1u);
  EXPECT_EQ(info.calls[0].second, "The value of ETAG for the file is \"v1\"");

  std::uint64_t size = 0;
  ASSERT_TRUE(TamselUtils::FileUtils::GetFileSize(sandbox.path("dl/sub/file.bin.sorreldownload"), size));
  EXPECT_EQ(size, 5000000u);
  const std::string resume = *os::readFile(sandbox.path("dl/sub/file.bin.sorreldownload.sorrel"));
  EXPECT_EQ(resume.substr(0, 19), "Norvu_Download_001\n");
  EXPECT_EQ(resume.substr(81, 9), "<headers>");
  EXPECT_NE(resume.find("@START@SERVER_PATH{|}" + server.url() + "@END@"), std::string::npos);

  download->getSorrelFileManager()->updateSorrelSegmentData(0, 2097152);
  download->cleanupFileDownload();  // the folder was made for this download: it goes
  EXPECT_FALSE(ruskUtilities::isDirectoryPresent(sandbox.path("dl/sub")));
  EXPECT_TRUE(ruskUtilities::isDirectoryPresent(sandbox.path("dl")));
}

TEST_F(DownloadGlobalDataTest, ResumesOnlyFromAResumeFileThatStillDescribesTheDownload) {
  struct Case {
    const char* what;
    std::function<void(RuskInputStruct&)> change;
    bool resumes;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](RuskInputStruct&) {}, true},
      {"a new ETag", [&](RuskInputStruct&) { server.replace(std::string(5000000, 'y'), "\"v2\""); }, false},
      {"another server path", [&](RuskInputStruct& r) { r.serverFullPath = server.url() + "?copy=2"; }, false},
      {"another segment size", [](RuskInputStruct& r) { r.prefs.segmentSize = 1048576; }, false},
      {"another range", [](RuskInputStruct& r) { r.prefs.startAddress = 1000; }, false},
      {"a broken magic",
       [&](RuskInputStruct&) { sandbox.writeFile("dl/sub/file.bin.sorreldownload.sorrel", "Norvu_Download_002\n"); },
       false},
      {"a resume file without headers",
       [&](RuskInputStruct&) { sandbox.writeFile("dl/sub/file.bin.sorreldownload.sorrel", "Norvu_Download_001\n"); },
       false},
      {"a temporary file cut short",
       [&](RuskInputStruct&) { std::filesystem::resize_file(sandbox.path("dl/sub/file.bin.sorreldownload"), 1 << 20); },
       false},
      {"no temporary file",
       [&](RuskInputStruct&) { std::remove(sandbox.path("dl/sub/file.bin.sorreldownload").c_str()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.replace(std::string(5000000, 'x'), "\"v1\"");
    {
      auto first = prepared(request);
      ASSERT_TRUE(first->initializeFileDownload());
      first->getSorrelFileManager()->updateSorrelSegmentData(1, 2097152);
    }
    RuskInputStruct again = request;
    c.change(again);
    auto second = prepared(again);
    ASSERT_TRUE(second->initializeFileDownload());
    EXPECT_EQ(!second->getRuskPreference()->isFreshDownload, c.resumes);
    std::uint64_t recorded = 0;
    second->getSorrelFileManager()->getBytesDownloadedForSegment(1, recorded);
    EXPECT_EQ(recorded, c.resumes ? 2097152u : 0u);  // a fresh start writes a new resume file
    second->cleanupFileDownload();
  }
}

// However well the resume file matches, a link put in the temporary file's place is neither resumed nor written.
TEST_F(DownloadGlobalDataTest, ALinkAtTheTemporaryNameIsNeitherResumedNorWrittenThrough) {
  {
    auto first = prepared(request);
    ASSERT_TRUE(first->initializeFileDownload());
    first->getSorrelFileManager()->updateSorrelSegmentData(1, 2097152);
  }
  const std::string temporary = sandbox.path("dl/sub/file.bin.sorreldownload");
  const std::string outside = sandbox.writeFile("outside.bin", std::string(5000000, 'o'));
  std::filesystem::remove(temporary);
  std::filesystem::create_symlink(outside, temporary);
  auto second = prepared(request);
  EXPECT_FALSE(second->initializeFileDownload());
  EXPECT_TRUE(second->getRuskPreference()->isFreshDownload);
  EXPECT_EQ(second->getLastError().errorType, -80);
  EXPECT_TRUE(os::readFile(outside) == std::string(5000000, 'o'));
  EXPECT_TRUE(std::filesystem::is_symlink(temporary));
}

TEST_F(DownloadGlobalDataTest, AServerWithoutAnETagResumesOnAnEmptyOne) {
  server.replace(std::string(100000, 'z'), "");
  {
    auto first = prepared(request);
    ASSERT_TRUE(first->initializeFileDownload());
    std::string etag = "unset";
    EXPECT_TRUE(first->getResponseHeader("ETag", etag));
    EXPECT_EQ(etag, "");
  }
  auto second = prepared(request);
  ASSERT_TRUE(second->initializeFileDownload());
  EXPECT_FALSE(second->getRuskPreference()->isFreshDownload);
}

TEST_F(DownloadGlobalDataTest, AsksTheServerNothingWhileItsQuestionsAreStopped) {
  auto download = prepared(request);
  download->stopServerQuestions();
  EXPECT_FALSE(download->retrieveRemoteFileSize());
  EXPECT_TRUE(server.requests().empty());
  download->allowServerQuestions();
  ASSERT_TRUE(download->retrieveRemoteFileSize());
  EXPECT_EQ(download->getRemoteFileSize(), 5000000u);
}

TEST_F(DownloadGlobalDataTest, InitialisedAgainItAsksTheNewServer) {
  standins::FileServer other(std::string(3000, 'o'), "\"o\"");
  DownloadGlobalData download;
  ASSERT_TRUE(download.initialize(&request));
  ASSERT_TRUE(download.retrieveRemoteFileSize());
  EXPECT_EQ(download.getRemoteFileSize(), 5000000u);
  download.closeDownloadGlobalData();
  RuskInputStruct next = request;
  next.serverFullPath = other.url();
  next.prefs.singleStreamDownload = true;
  ASSERT_TRUE(download.initialize(&next));
  ASSERT_TRUE(download.initializeFileDownload());
  download.closeDownloadGlobalData();
  next.prefs.singleStreamDownload = false;
  ASSERT_TRUE(download.initialize(&next));
  ASSERT_TRUE(download.retrieveRemoteFileSize());
  EXPECT_EQ(download.getRemoteFileSize(), 3000u);
  EXPECT_FALSE(download.getRuskPreference()->isSingleStreamFileDownload);
  EXPECT_EQ(download.getRuskPreference()->getCustomHTTPHeaders(), nullptr);  // no compression header left over
}

TEST_F(DownloadGlobalDataTest, ChecksARequestedPartAgainstTheFile) {
  server.replace(std::string(5000, 'p'), "\"p\"");
  struct Case {
    bool ranges;
    std::uint64_t start;
    std::uint64_t count;
    bool valid;
    ErrorTypes error;
    std::uint64_t bytes;
  };
  for (const Case& c : {Case{true, 0, 0, true, 0, 5000},
                        {true, 1000, 0, true, 0, 4000},
                        {true, 1000, 500, true, 0, 500},
                        {true, 5000, 0, false, -10, 0},
                        {true, 4000, 1001, false, -10, 0},
                        {false, 0, 0, true, 0, 5000},
                        {false, 0, 5000, true, 0, 5000},
                        {false, 1, 0, false, -15, 0}}) {
    SCOPED_TRACE(testing::Message() << c.ranges << " " << c.start << " " << c.count);
    server.setRangesSupported(c.ranges);
    RuskInputStruct input = request;
    input.prefs.startAddress = c.start;
    input.prefs.bytesToDownload = c.count;
    auto download = prepared(input);
    EXPECT_EQ(download->initializeFileDownload(), c.valid);
    EXPECT_EQ(download->getRuskPreference()->isSingleStreamFileDownload, !c.ranges);
    if (c.valid) {
      EXPECT_EQ(download->getBytesToDownload(), c.bytes);
    } else {
      EXPECT_EQ(download->getLastError().errorType, c.error);
    }
    download->cleanupFileDownload();
  }
}

TEST_F(DownloadGlobalDataTest, DispatchesInterceptsInOrderUntilOneStopsIt) {
  DownloadGlobalData download;
  RecordingIntercept stopper(IRuskIntercept::kStopDispatch);
  RecordingIntercept later;
  ASSERT_TRUE(download.addRuskIntercept(IRuskIntercept::SEGMENT_WRITTEN, &stopper));
  ASSERT_TRUE(download.addRuskIntercept(IRuskIntercept::SEGMENT_WRITTEN, &later));
  ASSERT_TRUE(download.addRuskIntercept(IRuskIntercept::SEGMENT_DOWNLOADED, &later));
  ASSERT_TRUE(download.addRuskIntercept(IRuskIntercept::SEGMENT_DOWNLOADED, &later));
  EXPECT_EQ(download.callIntercepts(IRuskIntercept::SEGMENT_WRITTEN, nullptr, 0), IRuskIntercept::kStopDispatch);
  EXPECT_TRUE(later.calls.empty());
  EXPECT_EQ(download.callIntercepts(IRuskIntercept::SEGMENT_DOWNLOADED, nullptr, 0), 0);
  EXPECT_EQ(later.calls.size(), 2u);  // registered twice, run twice
  EXPECT_EQ(download.callIntercepts(IRuskIntercept::DOWNLOAD_ERROR, nullptr, 0), 0);

  EXPECT_FALSE(download.addRuskIntercept(IRuskIntercept::SEGMENT_WRITTEN, nullptr));
  EXPECT_EQ(download.getLastError().errorType, -10);
  EXPECT_EQ(download.getLastError().errorMessage, "target object is null");
}

TEST_F(DownloadGlobalDataTest, HandlesTheLowestErrorClassFirst) {
  DownloadGlobalData download;
  InternalErrorPacket intermittent;
  intermittent.type = ERROR_HTTP_INTERMITTENT;
  intermittent.platformCode = 503;
  InternalErrorPacket unreachable;
  unreachable.type = ERROR_HTTP_SERVER_UNREACHABLE;
  download.addErrorPacket(intermittent);
  download.addErrorPacket(unreachable);
  download.addErrorPacket(unreachable);

  ErrorStruct error;
  InternalErrorTypes type = ERROR_NONE;
  EXPECT_EQ(download.handleNextError(error, type), ErrorActions::RETRY_NOW);
  EXPECT_EQ(type, ERROR_HTTP_SERVER_UNREACHABLE);
  EXPECT_EQ(error.errorType, -50);
  EXPECT_EQ(download.handleNextError(error, type), ErrorActions::RETRY_NOW);
  EXPECT_EQ(type, ERROR_HTTP_INTERMITTENT);
  EXPECT_EQ(error.extendedErrorCode, 503u);
  EXPECT_EQ(download.handleNextError(error, type), ErrorActions::NO_ERROR);

  download.addErrorPacket(intermittent);
  download.removeErrorPacketsOfType(ERROR_HTTP_INTERMITTENT);
  EXPECT_EQ(download.handleNextError(error, type), ErrorActions::NO_ERROR);
}

TEST_F(DownloadGlobalDataTest, FinishesByRenamingOrUnzippingWithoutLosingAFile) {
  request.targetFolderPath = sandbox.path("done");
  const std::string temporary = sandbox.path("done/file.bin.sorreldownload");
  const std::string final = sandbox.path("done/file.bin");
  DownloadGlobalData download;
  ASSERT_TRUE(download.initialize(&request));

  sandbox.writeFile(temporary, "data");
  sandbox.writeFile(final, "older");
  EXPECT_FALSE(download.renameTemporaryDownloadedFile(""));
  EXPECT_EQ(download.getLastError().errorType, -100);
  EXPECT_EQ(*os::readFile(temporary), "data");  // left in place
  std::remove(final.c_str());
  ASSERT_TRUE(download.renameTemporaryDownloadedFile(""));
  EXPECT_EQ(*os::readFile(final), "data");
  download.setDownloadState(RuskDownloadStates::COMPLETED);
  ASSERT_TRUE(download.renameTemporaryDownloadedFile("renamed.bin"));  // a finished file moves by its final name
  EXPECT_EQ(*os::readFile(sandbox.path("done/renamed.bin")), "data");
  download.setDownloadState(RuskDownloadStates::DOWNLOADING);

  sandbox.writeFile(temporary, gzipped("plain text"));
  ASSERT_TRUE(download.unzipTemporaryDownloadedFile(""));
  EXPECT_EQ(*os::readFile(final), "plain text");
  EXPECT_FALSE(ruskUtilities::isFilePresent(temporary));

  // A result that cannot be written keeps its source and says why.
  sandbox.writeFile(temporary, gzipped("kept"));
  EXPECT_FALSE(download.unzipTemporaryDownloadedFile("no/such/folder"));
  EXPECT_EQ(*os::readFile(temporary), gzipped("kept"));
  EXPECT_NE(download.getLastError().errorType, 0);

  // Onto an existing file, or from data that is no gzip: the temporary file goes.
  EXPECT_FALSE(download.unzipTemporaryDownloadedFile(""));
  EXPECT_EQ(download.getLastError().errorType, -100);
  EXPECT_FALSE(ruskUtilities::isFilePresent(temporary));
  std::remove(final.c_str());
  sandbox.writeFile(temporary, "not gzip");
  EXPECT_FALSE(download.unzipTemporaryDownloadedFile(""));
  EXPECT_FALSE(ruskUtilities::isFilePresent(temporary));
  EXPECT_FALSE(ruskUtilities::isFilePresent(final));
}

}  // namespace
