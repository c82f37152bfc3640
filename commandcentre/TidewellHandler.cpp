#include "commandcentre/TidewellHandler.h"

#include <algorithm>
#include <utility>

#include "apps/CrailInterfaceHelper.h"
#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/SiblingProcesses.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Clock.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"TidewellHandler"};

constexpr const char* kShutdownRequest = "sync.in.request.app.shutdown";
constexpr const char* kSignInRequest = "sync.in.request.auth.grant";
constexpr std::int64_t kDefaultPingInterval = 15000;
constexpr std::int32_t kDefaultPingMissThreshold = 1;
constexpr std::int32_t kDefaultMaxExponentialBackoff = 128;
/// How long the quit waits for the acknowledgement, and again after the kill, looking once a second.
constexpr auto kQuitWait = 100s;
constexpr auto kQuitPollStep = 1s;
/// How long a run waits for killed instances to go before it counts them again.
constexpr int kKillSettleMs = 5000;

bool isRunning() {
  return siblings::runningInstances(TidewellHandler::kProcessName) > 0;
}

/// What tells one instance from the next: the pids of the running ones.
std::vector<std::int64_t> runningInstanceIds() {
  return TamselUtils::ProcessUtils::GetUserProcessIDs(TidewellHandler::kProcessName);
}

void killAll() {
  kLog.warn("KillAllUserProcessInstances >> process-name => %s", TidewellHandler::kProcessName);
  TamselUtils::ProcessUtils::KillAllUserProcessInstances(TidewellHandler::kProcessName, "", false);
}

/// Sleeps until the clock reaches `time`, at once when it has; false when the thread was asked to stop.
bool sleepUntil(os::Clock::TimePoint time) {
  return os::Clock::sleep(std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(time - os::Clock::now())));
}

}  // namespace

TidewellHandler::TidewellHandler(ApplicationContext* context) : m_appContext(context) {}

TidewellHandler::~TidewellHandler() {
  // A deep link that teardown left inside the library keeps it loaded.
  if (!norvu::CrailInterfaceHelper::freeInstanceUnlessBusy()) kLog.warn("The install manager is busy; it stays loaded");
}

void TidewellHandler::OnProcessPingMiss() {
  ++m_pingMissCount;
}

void TidewellHandler::OnProcessPingMissThresholdReached() {
  kLog.info("Inside OnProcessPingMissThresholdReached");
}

void TidewellHandler::OnProcessLaunched() {
  kLog.info("Inside OnProcessLaunched");
}

bool TidewellHandler::terminateApplication() {
  int status = 0;
  return launchTidewell(status, true);
}

bool TidewellHandler::launchTidewell(int& status, bool relaunch) {
  // Only the exact text switches the polite termination off, for whoever runs the process by hand.
  const bool debug =
      m_appContext->getPrefsManager()->getNamespaceProperty("tessel.container", "debugTidewell", "") == "TRUE";
  if (!debug && !m_firstLaunch && relaunch) {
    m_processAlreadyRunning = false;
    terminateTidewellApplication(true, false);
    m_appContext->getPanelsBLManager()->broadCastMessageToAllComponents("tidewellTerminated", "", true);
  }
  m_firstLaunch = false;
  forgetStartUp();
  status = 0;
  const bool launched = runTidewell(status, relaunch);
  m_appContext->m_firstTidewellPingPending = true;
  m_appContext->setTidewellQuitAckReceivedStatus(false);
  postLaunchHook();
  return launched;
}

bool TidewellHandler::runTidewell(int& status, bool killRunning) {
  // A thread asked to stop belongs to a library on its way out: it ends no instance and starts none that would
  // outlive it unaware of the shutdown.
  if (os::stopRequested()) return false;
  if (killRunning && isRunning()) {
    killAll();
    // A kill does not wait; a process still on its way out is not one that runs.
    siblings::waitForExit(kProcessName, kKillSettleMs);
    if (os::stopRequested()) return false;
  }
  if (isRunning()) {
    m_processAlreadyRunning = true;
    kLog.info("TidewellHandler: Process already running");
    return true;
  }
  const std::optional<int> launched = siblings::launchInstalledProduct(kProductCode, true);
  if (!launched) {
    kLog.warn("TidewellHandler: no version of %s is installed", kProductCode);
    status = kNotInstalled;
    return false;
  }
  status = *launched;
  kLog.info("TidewellHandler: launch of %s returned %d", kProductCode, status);
  return status == norvu::CrailInterfaceHelper::kSuccess;
}

bool TidewellHandler::terminateTidewellApplication(bool kill, bool forUpdate) {
  forgetStartUp();
  m_processAlreadyRunning = false;
  const std::string request = XmlBuilder("message")
                                  .add("type", kShutdownRequest)
                                  .add("requestid", StringUtils::GUIDString())
                                  .add("reason", forUpdate ? "update" : "quit")
                                  .pretty();
  // An acknowledgement left over from an earlier request must not end this one's wait.
  m_appContext->setTidewellQuitAckReceivedStatus(false);
  m_appContext->getCmdCntrClient()->sendMessageToTidewell(kShutdownRequest, request);
  kLog.info("terminateTidewellApplication: %s", request.c_str());
  return waitForQuitAckAndQuittingTidewell(kill);
}

bool TidewellHandler::waitForQuitAckAndQuittingTidewell(bool kill) {
  const auto acknowledged = [this] { return m_appContext->m_tidewellQuitAckReceived.load(); };
  if (acknowledged()) return true;
  // Both waits are bounded by the clock rather than by their number of looks: counting the instances reads the
  // whole process table, and where that is slow it leaves less time for sleeping, never a longer wait.
  auto deadline = os::Clock::after(kQuitWait);
  for (auto look = os::Clock::now(); os::Clock::now() < deadline;) {
    if (!isRunning()) return true;
    look += kQuitPollStep;
    if (!sleepUntil(std::min(look, deadline)) || acknowledged()) break;
  }
  if (acknowledged()) return true;
  kLog.warn("Tidewell quit acknowlegement not received");
  // A stop cut the wait short: the library is ending, and kills nothing on its way out.
  if (!kill || os::stopRequested()) return false;
  if (!isRunning()) return true;
  killAll();
  deadline = os::Clock::after(kQuitWait);
  for (auto look = os::Clock::now(); isRunning();) {
    if (os::Clock::now() >= deadline) {
      kLog.warn("Could not kill already running Tidewell instances!");
      return true;
    }
    kLog.warn("Inside waitForQuitAckAndQuittingTidewell: Killing Tidewell didn't succeed, so retrying... ");
    look += kQuitPollStep;
    if (!sleepUntil(look)) return true;
  }
  return true;
}

bool TidewellHandler::waitForTidewellQuitAckForSelfUpdate() {
  const auto released = [this] {
    if (!m_appContext->m_tidewellQuitAckReceived && isRunning()) return false;
    kLog.info(
        "Tidewell quit acknowlegement received or it is not running at all when terminating for self update "
        "workflow");
    return true;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (released()) return true;
    os::Clock::sleep(1s);
  }
  return released();
}

void TidewellHandler::restartTidewell() {
  terminateTidewellApplication(true, false);
  m_appContext->getPanelsBLManager()->broadCastMessageToAllComponents("tidewellTerminated", "", true);
}

void TidewellHandler::postLaunchHook() {
  kLog.info("postLaunchHook");
  m_appContext->getCorvaneClient()->getNetworkPreferences();
}

bool TidewellHandler::registerTidewellLifecycle(int& status) {
  m_pingMissCount = 0;
  if (!m_startedUp && !isProcessAlreadyRunning()) {
    launchTidewell(status, false);
  } else {
    kLog.info("registerTidewellLifecycle: Tidewell is already started up or running");
    status = 0;
  }
  registerWithWatchdog();
  return true;
}

void TidewellHandler::registerWithWatchdog() {
  ProcessManager::GetInstance()->registerProcess(kProcessName, kProductCode, kPingMessage, m_pingInterval,
                                                 m_pingMissThreshold, m_maxExponentialBackoff, true, this,
                                                 FILE_SYNC_PING);
}

bool TidewellHandler::unregisterTidewellLifefcycle() {
  ProcessManager::GetInstance()->unregisterProcess(FILE_SYNC_PING);
  m_pingMissCount = 0;
  return true;
}

void TidewellHandler::parseTidewellPingPrefs(bool useServerPingParams, const std::string& featureXml) {
  if (!useServerPingParams) {
    m_pingInterval = kDefaultPingInterval;
    m_pingMissThreshold = kDefaultPingMissThreshold;
    m_maxExponentialBackoff = kDefaultMaxExponentialBackoff;
  } else {
    const XmlReader prefs(featureXml);
    const auto interval = prefs.find("//prefs/pingInterval");
    const auto threshold = prefs.find("//prefs/pingMissThresholdCount");
    const auto maxBackoff = prefs.find("//prefs/maxExponentialBackoff");
    if (!prefs || !interval || !threshold || !maxBackoff) {
      kLog.error("Inside parseTidewellPingPrefs | Failed to parse feature data");
    } else {
      // A negative interval would make a timer that never fires: the process would no longer be watched.
      if (const int value = StringUtils::NativeStringToInt(*interval); value >= 0) {
        m_pingInterval = value;
      } else {
        kLog.warn("Inside parseTidewellPingPrefs | Ignoring the ping interval %d", value);
      }
      m_maxExponentialBackoff = StringUtils::NativeStringToInt(*maxBackoff);
      // A threshold of no ping at all would have a healthy process killed on every tick.
      if (const int value = StringUtils::NativeStringToInt(*threshold); value > 0) {
        m_pingMissThreshold = value;
      } else {
        kLog.warn("Inside parseTidewellPingPrefs | Ignoring the ping-miss threshold %d", value);
      }
    }
  }
  ProcessManager::GetInstance()->updatePingParameters(FILE_SYNC_PING, m_pingInterval, m_pingMissThreshold,
                                                      m_maxExponentialBackoff);
}

void TidewellHandler::forgetStartUp() {
  const std::lock_guard lock(m_startUpMutex);
  m_startedUp = false;
  m_answeredByPing.clear();
}

void TidewellHandler::handleTidewellStartedUp() {
  std::vector<std::int64_t> running = runningInstanceIds();
  {
    const std::lock_guard lock(m_startUpMutex);
    // Only the instances that a ping answer stood for have been told already; one started since has not.
    const bool answered = !m_answeredByPing.empty() && m_answeredByPing == running;
    m_answeredByPing.clear();
    if (answered) return;
    m_startedUp = true;
  }
  serveStartUp();
}

void TidewellHandler::handleSignInForTidewellOnPingResponse() {
  std::vector<std::int64_t> running = runningInstanceIds();
  {
    // The report and the first ping answer may come together, on two threads: the process hears of the user once.
    const std::lock_guard lock(m_startUpMutex);
    if (m_startedUp) return;
    m_startedUp = true;
    m_answeredByPing = std::move(running);
  }
  serveStartUp();
}

void TidewellHandler::serveStartUp() {
  ProcessManager::GetInstance()->setPeriodicPingEnabled(FILE_SYNC_PING);
  if (!m_appContext->getUserProfile()->getAccessToken().empty()) {
    sendSignInEventToTidewell();
  } else {
    const auto error = m_appContext->getSignInStateMachineObj()->getCurrentSignInErrorState();
    if (error == SignInStateMachine::TOLLAN_NETWORK_ERROR_STATE ||
        error == SignInStateMachine::TOLLAN_ACCOUNT_ERROR_STATE) {
      sendInvalidateUserProfileEventToTidewell();
    }
  }
  m_appContext->getPanelsBLManager()->broadCastMessageToAllComponents("tidewellLaunched", "", true);
  m_appContext->getCorvaneClient()->startedUp();
}

void TidewellHandler::handleSignInForTidewell() {
  if (m_startedUp) sendSignInEventToTidewell();
}

void TidewellHandler::sendSignInEventToTidewell() const {
  kLog.info("Inside sendSignInEventToTidewell");
  const UserProfileData& profile = *m_appContext->getUserProfile();
  const std::string accessToken = profile.getAccessToken();
  if (accessToken.empty()) return;
  std::string proxyUser;
  std::string proxyPassword;
  m_appContext->getProxyCrendentials(proxyUser, proxyPassword);
  const std::string request = XmlBuilder("message")
                                  .add("type", kSignInRequest)
                                  .add("requestid", StringUtils::GUIDString())
                                  .add("name", profile.field(&UserProfileData::m_displayName))
                                  .add("email", profile.field(&UserProfileData::m_email))
                                  .add("userid", profile.getUserID())
                                  .add("accesstoken", accessToken)
                                  .add("proxyuser", proxyUser)
                                  .add("proxypassword", proxyPassword)
                                  .add("tollanprofile", StringUtils::EncodeDataInBase64(StringUtils::NativeToUTF8(
                                                            profile.field(&UserProfileData::m_profileJson))))
                                  .pretty();
  m_appContext->getCmdCntrClient()->sendMessageToTidewell(kSignInRequest, request, false);
}

void TidewellHandler::sendInvalidateUserProfileEventToTidewell() const {
  m_appContext->getCorvaneClient()->invalidateUserProfile();
}

void TidewellHandler::resetTidewellStartUpParams() {
  forgetStartUp();
  m_processAlreadyRunning = false;
}

bool TidewellHandler::isTidewellInstalled() {
  std::string version;
  std::string platform;
  return norvu::Hearthcore::HearthcoreCommonUtils::getHighestInstalledVersionOfProduct(kProductCode, version, platform);
}

bool TidewellHandler::isTidewellProcessRunning() {
  return isRunning();
}

std::int64_t TidewellHandler::getPingMissCount(bool reset) {
  return reset ? m_pingMissCount.exchange(0) : m_pingMissCount.load();
}

void TidewellHandler::sendTidewellStateAnalytics(const std::string& /*state*/,
                                                 const std::map<std::string, std::string>& /*attributes*/) {}
