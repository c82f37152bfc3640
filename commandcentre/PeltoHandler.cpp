#include "commandcentre/PeltoHandler.h"

#include "apps/CrailInterfaceHelper.h"
#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/SiblingProcesses.h"
#include "core/ApplicationContext.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"PeltoHandler"};
/// One-second waits for the process to quit, and again after the kill.
constexpr int kQuitWaitSeconds = 5;

}  // namespace

void PeltoHandler::OnProcessPingMiss() {
  kLog.info("Inside OnProcessPingMiss");
}

void PeltoHandler::OnProcessPingMissThresholdReached() {
  kLog.info("Inside OnProcessPingMissThresholdReached");
}

void PeltoHandler::OnProcessLaunched() {
  kLog.info("Inside OnProcessLaunched");
  m_startedUp = false;
}

bool PeltoHandler::terminateApplication() {
  kLog.info("Terminating and relaunching Application.");
  terminate();
  if (runPelto()) return true;
  // The watchdog tells OnProcessLaunched only of a launch that worked; the process it stopped has not started up.
  m_startedUp = false;
  return false;
}

void PeltoHandler::terminate() {
  m_appContext->getCorvaneClient()->terminateApplicationWithId(kProductCode, kProcessName, kTerminateRequest,
                                                               kQuitWaitSeconds);
}

bool PeltoHandler::runPelto() {
  // A library on its way out starts no process that would outlive it.
  if (os::stopRequested()) return false;
  if (siblings::runningInstances(kProcessName) != 0) {
    m_processAlreadyRunning = true;
    return true;
  }
  const std::optional<int> launched = siblings::launchInstalledProduct(kProductCode, false);
  if (!launched) {
    kLog.info("runPelto: Async Pelto process not installed, launching self-contained Pelto process.");
    m_appContext->getCmdCntrClient()->launchAppEx(kProductCode, true, "", true);
    return true;
  }
  kLog.info("runPelto: launch of %s returned %d", kProductCode, *launched);
  return *launched == norvu::CrailInterfaceHelper::kSuccess;
}

void PeltoHandler::registerPeltoForLifecycleMgmt() {
  if (m_startedUp || isProcessAlreadyRunning()) {
    kLog.info("Inside registerPeltoForLifecycleMgmt: Pelto is already running");
  } else {
    m_startedUp = false;
    runPelto();
  }
  registerWithWatchdog();
}

void PeltoHandler::registerWithWatchdog() {
  ProcessManager::GetInstance()->registerProcess(kProcessName, kProductCode, kPingMessage, m_pingInterval,
                                                 m_pingMissThreshold, m_maxExponentialBackoff, true, this,
                                                 COMPANION_PROCESS_PING);
}

bool PeltoHandler::_terminateApplication() {
  m_startedUp = false;
  m_processAlreadyRunning = false;
  kLog.info("Terminating Application.");
  terminate();
  return true;
}

void PeltoHandler::restartPelto() {
  terminate();
  runPelto();
}

bool PeltoHandler::launchPeltoWelcomeProcess(bool restart) {
  if (restart) {
    m_processAlreadyRunning = false;
    terminate();
  }
  m_startedUp = false;
  runPelto();
  return true;
}

bool PeltoHandler::OnPeltoProcessStartedUp() {
  m_startedUp = true;
  ProcessManager::GetInstance()->setPeriodicPingEnabled(COMPANION_PROCESS_PING);
  return true;
}

void PeltoHandler::parsePeltoUserContextData(const std::string& featureXml, bool enabled) {
  kLog.info("parsePeltoUserContextData: %s", featureXml.c_str());
  const XmlReader prefs(featureXml);
  // The feature spells its threshold this way. What does not parse reads as 0, which changes nothing below.
  const int threshold = StringUtils::NativeStringToInt(prefs.text("//prefs/pingMissThreasholdCount"));
  const int maxBackoff = StringUtils::NativeStringToInt(prefs.text("//prefs/maxExponentialBackoff"));
  const int interval = StringUtils::NativeStringToInt(prefs.text("//prefs/pingInterval"));

  const bool wasEnabled = m_heartbeatEnabled;
  if (!wasEnabled && enabled) {
    registerWithWatchdog();
  } else if (wasEnabled && enabled) {
    // A negative threshold counts as a missing one: the watchdog would otherwise kill a healthy process. So does a
    // negative interval, whose timer would never fire and leave the process unwatched.
    if (interval < 0) kLog.warn("parsePeltoUserContextData: Ignoring the ping interval %d", interval);
    if (threshold > 0 && maxBackoff != 0 && interval > 0) {
      if (threshold != m_pingMissThreshold || maxBackoff != m_maxExponentialBackoff || interval != m_pingInterval) {
        ProcessManager::GetInstance()->updatePingParameters(COMPANION_PROCESS_PING, interval, threshold, maxBackoff);
      }
      m_pingMissThreshold = threshold;
      m_maxExponentialBackoff = maxBackoff;
      m_pingInterval = interval;
    }
  } else if (wasEnabled && !enabled) {
    ProcessManager::GetInstance()->unregisterProcess(COMPANION_PROCESS_PING);
  }
  m_heartbeatEnabled = enabled;
}

bool PeltoHandler::isPeltoProcessInstalled() {
  kLog.info("Inside isPeltoProcessInstalled");
  std::string version;
  std::string platform;
  return norvu::Hearthcore::HearthcoreCommonUtils::getHighestInstalledVersionOfProduct(kProductCode, version, platform);
}
