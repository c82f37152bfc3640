#include "download/packages/AssetDownloadManager.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

class AssetDownloadManagerTest : public RootTest {
protected:
  static PDMInputStruct valid(std::int32_t type) {
    PDMInputStruct in;
    in.assetInfo.workflowType = type;
    in.assetInfo.initiatorURL = "http://127.0.0.1:9/manifest.xml";
    in.assetInfo.operationLocation = "/nonexistent-work";
    in.assetInfo.initiatorData = "<manifest/>";
    return in;
  }
};

TEST_F(AssetDownloadManagerTest, NothingRunsBeforeAValidInput) {
  AssetDownloadManager manager;
  EXPECT_EQ(manager.startWorkflow(), -40);
  EXPECT_EQ(manager.pauseWorkflow(), -40);
  EXPECT_EQ(manager.resumeWorkflow(), -40);
  EXPECT_EQ(manager.closeWorkflow(), -40);
  PDMProgressStruct progress;
  manager.getCurrentProgress(progress);
  EXPECT_EQ(progress.percentage, -1);
  EXPECT_EQ(progress.state, PDM_IDLE);

  const auto without = [](std::int32_t type, auto change) {
    PDMInputStruct in = valid(type);
    change(in.assetInfo);
    return in;
  };
  const PDMInputStruct refused[] = {
      without(PDM_WORKFLOW_PACKAGE, [](PDMAssetInfo& info) { info.initiatorURL.clear(); }),
      without(7, [](PDMAssetInfo& info) { info.initiatorURL.clear(); }),
      without(PDM_WORKFLOW_SINGLE_FILE, [](PDMAssetInfo& info) { info.operationLocation.clear(); }),
      without(PDM_WORKFLOW_PACKAGE_DATA, [](PDMAssetInfo& info) { info.initiatorData.clear(); }),
      without(PDM_WORKFLOW_PACKAGE_OVERLAPPED, [](PDMAssetInfo& info) { info.initiatorData.clear(); }),
  };
  for (const auto& in : refused) EXPECT_EQ(manager.initialize(in), -10);
  EXPECT_EQ(manager.startWorkflow(), -40);
  EXPECT_EQ(manager.initialize(
                without(PDM_WORKFLOW_PACKAGE_OVERLAPPED, [](PDMAssetInfo& info) { info.initiatorURL.clear(); })),
            0);
  EXPECT_EQ(
      manager.initialize(without(PDM_WORKFLOW_PACKAGE_DATA, [](PDMAssetInfo& info) { info.initiatorData.clear(); })),
      -10);
  EXPECT_EQ(manager.m_assetInfo.workflowType, PDM_WORKFLOW_PACKAGE_OVERLAPPED);
}

TEST_F(AssetDownloadManagerTest, AnUnknownTypeCompletesAtOnceAndStaysComplete) {
  AssetDownloadManager manager;
  ASSERT_EQ(manager.initialize(valid(9)), 0);
  ASSERT_EQ(manager.startWorkflow(), 0);
  EXPECT_EQ(manager.startWorkflow(), 30);
  EXPECT_EQ(manager.resumeWorkflow(), -1);
  ASSERT_TRUE(eventually([&] { return manager.getStateWord() == PDM_COMPLETE; }));
  EXPECT_EQ(manager.closeWorkflow(), 0);
  EXPECT_EQ(manager.getStateWord(), PDM_COMPLETE);
  EXPECT_EQ(manager.pauseWorkflow(), -1);
  EXPECT_EQ(manager.startWorkflow(), 0);
  ASSERT_TRUE(eventually([&] { return manager.getStateWord() == PDM_COMPLETE; }));
}

TEST_F(AssetDownloadManagerTest, AnEarlyCloseIsNotLost) {
  for (int i = 0; i < 20; ++i) {
    AssetDownloadManager manager;
    ASSERT_EQ(manager.initialize(valid(PDM_WORKFLOW_PACKAGE_DATA)), 0);
    ASSERT_EQ(manager.startWorkflow(), 0);
    ASSERT_EQ(manager.closeWorkflow(), 0);
    EXPECT_EQ(manager.getStateWord(), PDM_IDLE);
  }
}

TEST_F(AssetDownloadManagerTest, EngineErrorsBecomePackageErrors) {
  const struct {
    std::int32_t engine;
    std::uint64_t extended;
    bool resumable;
    std::int32_t type;
    std::uint32_t state;
    const char* message;
  } cases[] = {
      {-100, 17, true, -190, PDM_ERROR_RESUMABLE, "P:-190,PS:17,G:-100"},
      {-30, 28, false, -30, PDM_ERROR_FATAL, "P:-30,PS:28,G:-30"},
      {-80, 0, false, -190, PDM_ERROR_FATAL, "P:-190,PS:0,G:-80"},
      {-5, 0, true, -210, PDM_ERROR_RESUMABLE, "P:-210,PS:0,G:-5"},
      {-140, 3, true, -210, PDM_ERROR_RESUMABLE, "P:-210,PS:3,G:-140"},
      {-45, 7, true, -45, PDM_ERROR_RESUMABLE, "P:-45,PS:7,G:-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    AssetDownloadManager manager;
    ASSERT_EQ(manager.initialize(valid(PDM_WORKFLOW_PACKAGE)), 0);
    ErrorStruct error;
    error.errorType = c.engine;
    error.extendedErrorCode = c.extended;
    error.isResumable = c.resumable;
    EXPECT_EQ(manager.getFileDownloader().execute(IRuskIntercept::DOWNLOAD_ERROR, &error, sizeof error), 0);
    manager.handleDownloadError();
    PDMErrorStruct recorded;
    manager.getCurrentError(recorded);
    EXPECT_EQ(recorded.errorType, c.type);
    EXPECT_EQ(recorded.isResumable, c.resumable);
    EXPECT_EQ(recorded.errorMessage, c.message);
    EXPECT_EQ(manager.getStateWord(), c.state);
  }
}

TEST_F(AssetDownloadManagerTest, ProgressIsWeighedByStateAndNeverFalls) {
  struct Recorder : IPDMIntercept {
    void execute(const PDMInterceptType& type, const void* data, std::size_t size) override {
      ASSERT_EQ(type, PDM_INTERCEPT_PROGRESS);
      ASSERT_EQ(size, sizeof(PDMProgressStruct));
      seen.push_back(static_cast<const PDMProgressStruct*>(data)->percentage);
    }
    std::vector<int> seen;
  } recorder;
  AssetDownloadManager manager;
  PDMInputStruct in = valid(PDM_WORKFLOW_PACKAGE);
  in.assetInfo.intercept = &recorder;
  ASSERT_EQ(manager.initialize(in), 0);
  manager.updateProgressForState(0, 100, true);
  manager.updateProgressForState(2, 0, false);
  manager.updateProgressForState(2, 100, true);
  manager.updateProgressForState(6, 50, false);
  manager.updateProgressForState(6, 10, false);
  manager.updateProgressForState(6, 100, true);
  manager.updateProgressForState(9, 100, true);
  EXPECT_EQ(recorder.seen, (std::vector<int>{5, 10, 45, 80, 100}));
}

TEST_F(AssetDownloadManagerTest, APackageWorkflowRemovesItsTemporaryFolder) {
  std::string folder;
  {
    AssetDownloadManager manager;
    ASSERT_EQ(manager.initialize(valid(PDM_WORKFLOW_PACKAGE)), 0);
    ASSERT_EQ(manager.startWorkflow(), 0);
    ASSERT_EQ(manager.closeWorkflow(), 0);
    folder = manager.m_operationLocation;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A rerun goes on with the states that had not finished, where the first run put their files.
    ASSERT_EQ(manager.startWorkflow(), 0);
    ASSERT_EQ(manager.closeWorkflow(), 0);
    EXPECT_EQ(manager.m_operationLocation, folder);
  }
  EXPECT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(AssetDownloadManagerTest, AManagerGivenAPackageInputLaterLeavesTheClientsFolderAlone) {
  const std::string clients = sandbox.writeFile("client/kept.txt", "kept");
  {
    AssetDownloadManager manager;
    PDMInputStruct in = valid(PDM_WORKFLOW_PACKAGE_DATA);
    in.assetInfo.operationLocation = sandbox.path("client");
    ASSERT_EQ(manager.initialize(in), 0);
    ASSERT_EQ(manager.startWorkflow(), 0);
    ASSERT_EQ(manager.closeWorkflow(), 0);
    ASSERT_EQ(manager.initialize(valid(PDM_WORKFLOW_PACKAGE)), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(clients));
}

}  // namespace
}  // namespace packagetest
