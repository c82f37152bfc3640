#include <mutex>

#include "commandcentre/LumoComponentManager.h"
#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/ExponentialBackoffHandler.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "services/ITAdminPreferences.h"
#include "signin/AvatarManager.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/HeaderBarData.h"
#include "ui/PanelDataManager.h"
#include "ui/StatusBarData.h"

namespace {

constexpr Log kLog{"ApplicationContext"};
constexpr const char* kContainerUI = "YarrowContainer_Native";
constexpr const char* kContainerJS = "YarrowContainer_JS";
constexpr const char* kOwnApplet = "ZetHearth_core";
constexpr const char* kVersion = "1.0";

MessageObject namedMessage(const std::string& name, const std::string& xml, bool mainThread) {
  MessageObject message;
  message.message = name;
  message.xmlData = xml;
  message.mainThread = mainThread;
  return message;
}

MessageObject appletMessage(const char* applet, const std::string& name, const std::string& xml, bool mainThread) {
  MessageObject message = namedMessage(name, xml, mainThread);
  message.targetID = applet;
  message.targetVersion = kVersion;
  return message;
}

}  // namespace

bool ApplicationContext::isAutoUpdateOn() {
  return getSelfUpdateStateMachineObj()->isAutoUpdateOn();
}

SelfUpdateStateMachine* ApplicationContext::getSelfUpdateStateMachineObj() {
  return SelfUpdateStateMachine::getInstance();
}

std::string ApplicationContext::sendSyncMessageToContainerUI(const std::string& name, const std::string& xml,
                                                             bool mainThread, bool enableLog) {
  kLog.trace("ApplicationContext::sendSyncMessageToContainerUI");
  MessageObject message = appletMessage(kContainerUI, name, xml, mainThread);
  message.enableLog = enableLog;
  return m_externalGateway->sendSyncMessageToApplet(message);
}

std::string ApplicationContext::sendAsyncMessageToContainerUI(const std::string& name, const std::string& xml,
                                                              bool mainThread) {
  kLog.trace("ApplicationContext::sendAsyncMessageToContainerUI");
  MessageObject message = appletMessage(kContainerUI, name, xml, mainThread);
  return m_externalGateway->sendAsyncMessageToApplet(message);
}

std::string ApplicationContext::sendAsyncMessageToHearthcore(const std::string& name, const std::string& xml,
                                                             bool mainThread) {
  MessageObject message = appletMessage(kOwnApplet, name, xml, mainThread);
  return m_externalGateway->sendAsyncMessageToApplet(message);
}

std::string ApplicationContext::sendMessageToJSContainerUI(const std::string& name, const std::string& xml,
                                                           bool mainThread, bool enableLog) {
  MessageObject message = appletMessage(kContainerJS, name, xml, mainThread);
  message.enableLog = enableLog;
  return m_externalGateway->sendAsyncMessageToApplet(message);
}

std::string ApplicationContext::sendMessageToCore(const std::string& name, const std::string& xml, bool isAsync,
                                                  bool mainThread, bool enableLog) {
  MessageObject message = namedMessage(name, xml, mainThread);
  message.sourceID = m_externalGateway->getAppletID();
  message.sourceVersion = m_externalGateway->getAppletVersion();
  message.isAsync = isAsync;
  message.enableLog = enableLog;
  return m_externalGateway->sendMessageToCore(message);
}

std::string ApplicationContext::sendMessageToProcessExe(const std::string& name, const std::string& xml, bool isAsync,
                                                        bool mainThread) {
  MessageObject message = namedMessage(name, xml, mainThread);
  message.targetType = "ProcessExe";
  message.isAsync = isAsync;
  return m_externalGateway->sendMessage(message);
}

bool ApplicationContext::setProxyCrendentials(const std::string& user, const std::string& password) {
  const std::lock_guard lock(m_proxyMutex);
  m_proxyUser = user;
  m_proxyPassword = password;
  return true;
}

bool ApplicationContext::getProxyCrendentials(std::string& user, std::string& password) const {
  const std::lock_guard lock(m_proxyMutex);
  user = m_proxyUser;
  password = m_proxyPassword;
  return true;
}

bool ApplicationContext::setRunnelWorkflowId(const std::string& id) {
  m_runnelWorkflowId.set(id);
  return true;
}

bool ApplicationContext::setRunnelInstallerWorkflowId(const std::string& id) {
  m_runnelInstallerWorkflowId.set(id);
  return true;
}

void ApplicationContext::setHeaderBarDataToCache(const HeaderBarData& data) {
  const std::lock_guard lock(m_cacheMutex);
  *m_cachedHeaderBarData = data;
}

HeaderBarData ApplicationContext::getCachedHeaderBarData() const {
  const std::lock_guard lock(m_cacheMutex);
  return *m_cachedHeaderBarData;
}

void ApplicationContext::setStatusBarDataToCache(const StatusBarData& data) {
  const std::lock_guard lock(m_cacheMutex);
  *m_cachedStatusBarData = data;
}

StatusBarData ApplicationContext::getCachedStatusBarData() const {
  const std::lock_guard lock(m_cacheMutex);
  return *m_cachedStatusBarData;
}

bool ApplicationContext::isQuitEnabled() {
  return sendSyncMessageToContainerUI("GetPropertyValue", "<property><name>isQuitEnabled</name></property>", false) !=
         "false";
}

bool ApplicationContext::isAccessTokenValid() {
  if (m_signInStateMachine->isAccessTokenExpired()) return false;
  return !m_userProfile->getAccessToken().empty();
}

bool ApplicationContext::resetGlobalParams() {
  kLog.info("Inside resetGlobalParams");
  m_loadWorkflowTime = 0;
  if (SelfUpdateStateMachine* selfUpdate = getSelfUpdateStateMachineObj();
      selfUpdate->getCurrentSelfUpdateState() != 0) {
    selfUpdate->unFreezePanels();
    selfUpdate->exitSelfUpdateMachine();
  }
  m_signInStateMachine->resetAccessTokenToDefault();
  m_selfUpdateFeatureValue.set({});
  m_userContextCache.set(nullptr);
  cleanUpPushDeviceID();
  m_counterUtil->unregisterCallback(USER_CONTEXT_FETCH);
  m_runnelInstallerWorkflowId.set({});
  m_componentManager->resetComponentManager();
  m_panelDataManager->resetPanelData();
  m_avatarManager->resetAvatarData();
  kLog.info("Inside resetGlobalParams: returning");
  return true;
}

void ApplicationContext::resetBackoffDataMap() {
  std::map<std::string, std::unique_ptr<ExponentialBackoffHandler>> handlers;
  {
    const TamselUtils::AutoAcquireCriticalSection lock(m_backoffLock);
    handlers.swap(m_backoffDataMap);
  }
}

void ApplicationContext::addTollanClientIDParamInUrl(std::string& url) {
  if (url.empty()) return;
  const auto question = url.find('?');
  if (question == std::string::npos) {
    url += '?';
  } else if (question != url.size() - 1) {
    url += '&';
  }
  url += "client_id=" + TollanEnv::m_client_id.value(m_identityEnvironment.get());
}

void ApplicationContext::cleanUpPushDeviceID() {
  kLog.info("Inside :: cleanUpPushDeviceID");
  getPrefsManagerNonEncrypted()->clearValue("PushDeviceID", false);
  const TamselUtils::AutoAcquireCriticalSection lock(m_devicePushLock);
  m_pushDeviceId.set({});
}

void ApplicationContext::waitForQuitAckAndQuittingProcess(const std::string& processName, const std::string& /*unused*/,
                                                          int count) {
  using TamselUtils::ProcessUtils;
  const auto running = [&] { return ProcessUtils::GetUserProcessInstancesCount(processName, false) > 0; };
  bool isRunning = running();
  for (int wait = 0; wait < count && isRunning; ++wait) {
    if (!os::Clock::sleep(1s)) return;
    isRunning = running();
  }
  if (!isRunning) return;

  kLog.warn("KillAllUserProcessInstances >> process-name => %s", processName.c_str());
  ProcessUtils::KillAllUserProcessInstances(processName, "", false);
  int retries = 0;
  while ((isRunning = running()) && retries < count) {
    kLog.warn("Inside waitForQuitAckAndQuittingProcess: Killing %s didn't succeed, so retrying... ",
              processName.c_str());
    if (!os::Clock::sleep(1s)) return;
    ++retries;
  }
  if (isRunning) kLog.warn("Could not kill already running Tidewell instances!");
}

int ApplicationContext::sendAnalytics(const std::string& eventName,
                                      const std::map<std::string, std::string>& attributes,
                                      const std::string& subCode) {
  AnalyicsClient(this).trackEvent(eventName, {}, &attributes, m_userProfile->getUserID(), subCode, false);
  return 0;
}

bool ApplicationContext::sendIngestAnalytics(const std::map<std::string, std::string>& attributes) {
  AnalyicsClient(this).trackIngestEvent(&attributes, "");
  return true;
}

void ApplicationContext::initializeITAdminPreferences() {
  ITAdminPreferences::initializeITAdminPreferences(*this);
}
