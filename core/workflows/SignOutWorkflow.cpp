#include "core/workflows/SignOutWorkflow.h"

#include <array>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/workflows/ComponentCalls.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/threads/NativeCriticalSection.h"
#include "services/AnalyicsClient.h"
#include "ui/NotificationIconData.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

constexpr std::array<const char*, 6> kSignOutReasons{
    "Unknown",          "User_Click_Signout", "Product_Signout", "Tollan_Error_Signout", "Redirection_Signout",
    "Automatic_Signout"};

std::string signOutReasonText(int reason) {
  return reason >= 0 && reason < static_cast<int>(kSignOutReasons.size()) ? kSignOutReasons[reason] : "";
}

}  // namespace

void onSignOutWorkflow() {
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("Inside: onSignOutWorkflow..");
  self.m_tarnbyFeatureData.set("");

  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  moreInfo.errorCode = signOutReasonText(workflowcalls::signOutReason());
  AnalyicsClient(&self).trackEvent(AnalyicsClient::TESSEL_SIGN_OUT, moreInfo, nullptr, "",
                                   AnalyicsClient::NULL_SUB_CODE, false);
  workflowcalls::setSignoutType(0);
  {
    const TamselUtils::AutoAcquireCriticalSection lock(self.m_panelNotificationIconsLock);
    self.m_panelNotificationIcons.clear();
  }
  workflowcalls::changeNotificationIcon(true);
  if (self.m_applyStageRedirectionPending || self.m_revertStageRedirectionPending) LaunchRedirectionProcess();
}

void LaunchRedirectionProcess() {
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("LaunchRedirectionProcess");
  std::string path;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, path);
  TamselUtils::FileUtils::AppendPath(path, "/Redirection/Redirection");
  if (!TamselUtils::FileUtils::PathExists(path)) {
    kLog.warn("Redirection Folder is not present");
  } else {
    std::vector<std::string> elevatedArguments;
    if (self.m_revertStageRedirectionPending) elevatedArguments.emplace_back("-r");
    kLog.trace("Process path %s", path.c_str());
    unsigned long errorCode = 0;
    unsigned long exitCode = 0;
    TamselUtils::ProcessUtils::LaunchProcess(path, {"-h"}, errorCode, false, exitCode, true, 0, nullptr);
    workflowcalls::createElevatedProcess(path, elevatedArguments);
  }
  self.m_applyStageRedirectionPending = false;
  self.m_revertStageRedirectionPending = false;
}
