#include <algorithm>
#include <string>

#include "platform/system/AnalyticsUtils.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"

using namespace norvu::Hearthcore;

namespace {

class SelfUpdateUIManagerTest : public InProcessHostTest, protected RunnelStateManager {
protected:
  SelfUpdateUIManager& ui() { return *context->getSelfUpdateUIManager(); }
  std::string lastScreen() const {
    const auto sent = host.sent("SelfUpdateMessage");
    return sent.empty() ? std::string() : sent.back().xmlData;
  }
};

TEST_F(SelfUpdateUIManagerTest, AResendShowsTheStoredProgressWithoutReplacingIt) {
  ui().sendProgressMessageToUI({37, true, true, false}, false);
  EXPECT_THAT(lastScreen(), XmlAt("/data/ProgressInfo/progressVal", "37"));
  EXPECT_THAT(lastScreen(), XmlAt("/data/IPCPackageInstallationStart", "true"));
  EXPECT_THAT(lastScreen(), XmlAt("/data/status", "inProgress"));
  EXPECT_EQ(count("EnableQuit"), 1U);

  ui().sendProgressMessageToUI({90, false, true, true}, true);
  EXPECT_THAT(lastScreen(), XmlAt("/data/status", "success"));
  EXPECT_EQ(ui().getProgressInfo().percent, 37) << "a resend is not stored";

  ui().sendPreviousProgressMessageToUI(true);
  EXPECT_THAT(lastScreen(), XmlAt("/data/ProgressInfo/progressVal", "37"));
  EXPECT_EQ(count("DisableQuit"), 1U);
  EXPECT_TRUE(ui().getProgressInfo().isCancelEnabled) << "the stored record keeps its cancel";
  EXPECT_THAT(host.sent("ChangeNotificationIcon").back().xmlData, testing::HasSubstr("normal"));
}

TEST_F(SelfUpdateUIManagerTest, TheErrorScreenRepeatsThePercentAndShowsRetryOnlyWhenBothFlagsAllowIt) {
  ui().sendProgressMessageToUI({64, true, false, false}, false);
  for (const auto& [recoverable, showRetry, shown] :
       {std::tuple{true, true, "true"}, {true, false, "false"}, {false, true, "false"}}) {
    SelfUpdateUIManager::ErrorInfo info;
    info.isRecoverable = recoverable;
    info.showRetry = showRetry;
    info.errorCode = 23;
    info.errorMessageID = "insufficient.disk.space";
    info.supportLinkType = "SUPPORT_LINK";
    ui().sendErrorMessageToUI(info);
    const std::string screen = lastScreen();
    EXPECT_THAT(screen, XmlAt("/data/status", "error"));
    EXPECT_THAT(screen, XmlAt("/data/ProgressInfo/progressVal", "64"));
    EXPECT_THAT(screen, XmlAt("/data/ErrorInfo/errorCode", "23"));
    EXPECT_THAT(screen, XmlAt("/data/ErrorInfo/ActionButtons/RetryButton/@show", shown));
    EXPECT_THAT(screen, XmlAt("/data/ErrorInfo/ActionButtons/CancelButton/@show", "true"));
    EXPECT_THAT(screen,
                XmlAt("/data/ErrorInfo/ActionButtons/CancelButton/clickAction", "onCancelClickDuringSelfUpdateError"));
    EXPECT_EQ(screen.find("errorFixes"), std::string::npos);
  }
  EXPECT_THAT(host.sent("ChangeNotificationIcon").back().xmlData, testing::HasSubstr("syncerror"));
}

TEST_F(SelfUpdateUIManagerTest, LauncherAndContainerCodesSelectTheirScreens) {
  struct Case {
    RunnelCommunicationErrorType type;
    std::int32_t code;
    const char* messageID;
    const char* link;
  };
  for (const Case& each : {
           Case{RUNNEL_PROCESS_ERROR, 4, "package.signature.invalid", "SUPPORT_LINK"},
           Case{RUNNEL_PROCESS_ERROR, 45, "file.access.error", "SUPPORT_LINK"},
           Case{RUNNEL_PROCESS_ERROR, 204, "marl.status.download.file.handling.error", "SUPPORT_LINK"},
           Case{RUNNEL_PROCESS_ERROR, 205, "marl.status.download.invalid.file.error", "SUPPORT_ESD_LINK"},
           Case{RUNNEL_PROCESS_ERROR, 213, "download.process.error", "SUPPORT_LINK"},
           Case{RUNNEL_PROCESS_ERROR, 999, "generic.update.failed", "SUPPORT_LINK"},
           Case{RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_IPC, "ipc.failure", "SUPPORT_LINK"},
           Case{RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_LAUNCH_FAILED, "generic.update.failed", "SUPPORT_LINK"},
           Case{RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED, "admin.priviledge.needed",
                "SUPPORT_LINK"},
       }) {
    SCOPED_TRACE(each.code);
    SelfUpdateUIManager::ErrorInfo info;
    info.errorMessageID = "generic.update.failed";
    info.supportLinkType = "SUPPORT_LINK";
    bool proxy = false;
    if (each.type == RUNNEL_PROCESS_ERROR) {
      handleRunnelError({each.type, each.code, true}, info, proxy);
    } else {
      handleContainerError({each.type, each.code, true}, info);
    }
    EXPECT_EQ(info.errorMessageID, each.messageID);
    EXPECT_EQ(info.supportLinkType, each.link);
    EXPECT_FALSE(proxy);
  }
  const auto failures = host.sent("tessel.analytics.solk.sendEvent");
  EXPECT_EQ(failures.size(), 3U) << "each container error is reported";

  SelfUpdateUIManager::ErrorInfo info;
  bool proxy = false;
  handleRunnelError({RUNNEL_PROCESS_ERROR, 212, true}, info, proxy);
  EXPECT_TRUE(proxy);
}

class FailureAnalyticsTest : public SelfUpdateTest, protected RunnelStateManager {};

TEST_F(FailureAnalyticsTest, AContainerErrorReportsItsNameCodeUpdateKindAndTheLaunchersVersion) {
  using TamselUtils::AnalyticsUtils;
  respond("GetAllInstalledPackagesVersion", [](const Sent&) { return std::string("Core:2.0|Utils:5.1.0.7"); });
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  ASSERT_EQ(machine().getRunnelVersionfromApplicationXML(), "5.3.0.12");
  const std::string workflow = AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, false);
  ASSERT_GT(workflow.size(), 2U);
  struct Case {
    const char* preference;
    const char* packagePath;  // a downloaded launcher package reports the version document's launcher
    std::int32_t code;
    const char* name;
    const char* kind;
    const char* launcherVersion;
  };
  for (const Case& each :
       {Case{"ON", "/tmp/package", RUNNEL_ERROR_IPC, "RUNNEL_ERROR_IPC", "auto-update", "5.3.0.12"},
        Case{"OFF", "", RUNNEL_ERROR_LAUNCH_FAILED, "RUNNEL_ERROR_LAUNCH_FAILED", "user-update", "5.1.0.7"},
        Case{"ON", "", 1999, "", "auto-update", "5.1.0.7"}}) {
    SCOPED_TRACE(each.code);
    preference = each.preference;
    machine().readPrefAndUpdateService();
    m_runnelPackagePath = each.packagePath;
    const std::size_t before = ingestEvents().size();
    SelfUpdateUIManager::ErrorInfo info;
    handleContainerError({RUNNEL_CONTAINER_ERROR, each.code, true}, info);
    const auto events = ingestEvents();
    const auto failure = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                                      [](const auto& fields) { return fields.contains("event.error_code"); });
    ASSERT_NE(failure, events.end());
    const auto& event = *failure;
    EXPECT_EQ(event.at("event.error_code"), std::to_string(each.code));
    EXPECT_EQ(event.at("event.error_desc"), each.name);
    EXPECT_EQ(event.at("env.fw.name"), each.kind);
    EXPECT_EQ(event.at("yarrow.runnel_version"), each.launcherVersion);
    EXPECT_EQ(event.at("event.context_guid"), workflow.substr(1, workflow.size() - 2)) << "the installer workflow";
  }
}

}  // namespace
