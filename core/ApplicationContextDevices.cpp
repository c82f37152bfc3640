#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "services/DeviceRegistration.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"

// Device registration and push: the machine's push token, the push device id, and their deletion at sign-out.

namespace {

constexpr Log kLog{"ApplicationContext"};
constexpr const char* kPushDevicePath = "/pellam/v2/device/macos";
constexpr const char* kDevicePath = "/quell/v1/user/device";

}  // namespace

void ApplicationContext::deRegisterDeviceFromQuell() {
  if (m_signInStateMachine->isAccessTokenExpired() || m_userProfile->getAccessToken().empty()) {
    kLog.warn("deRegisterDeviceFromQuell: Current User Access-Token is invalid. Ignoring the request");
    return;
  }
  const std::string guid = m_userProfile->field(&UserProfileData::m_quellGuid);
  if (guid.empty()) {
    kLog.warn("deRegisterDeviceFromQuell: Current quellGuid is invalid. Ignoring the request");
    return;
  }
  const std::string host = getPrefsManager()->getNamespaceProperty("tessel.container", "AppRegistryServiceBaseURL",
                                                                   os::settings()->quellServiceHost.c_str());
  std::string answer;
  if (sendDeviceServiceRequest(*this, host, kDevicePath, "DELETE", guid, "", answer) == 0) {
    kLog.info("deRegisterDeviceFromQuell: Device successfully deregistered");
  } else {
    kLog.warn("deRegisterDeviceFromQuell: Device didn't successfully deregistered");
  }
  getPrefsManagerNonEncrypted()->clearValue("QuellGuid", false);
}

void ApplicationContext::deRegisterDeviceFromPellam() {
  std::string pushDeviceID;
  getPrefsManagerNonEncrypted()->getValue("PushDeviceID", "", pushDeviceID, false);
  kLog.info("Inside :: deRegisterDeviceFromPellam push device id is %s", pushDeviceID.c_str());
  if (pushDeviceID.empty()) {
    kLog.info("Push deviceid is null neglect deregister request");
    return;
  }
  const auto settings = os::settings();
  std::string host = settings->pellamServiceHost;
  if (m_identityEnvironment.get() == "STG") {
    kLog.info("Tollan inv is STG");
    host = settings->pellamStagingServiceHost;
  }
  std::string answer;
  if (sendDeviceServiceRequest(*this, host, kPushDevicePath, "DELETE", pushDeviceID, "", answer) == 0) {
    kLog.info("deRegisterDeviceFromPellam: Device successfully deregistered");
    cleanUpPushDeviceID();
  } else {
    kLog.warn("deRegisterDeviceFromPellam: Device didn't successfully deregistered");
  }
}

void ApplicationContext::setDeviceTokenForPushNotifications(const std::string& token) {
  {
    const TamselUtils::AutoAcquireCriticalSection lock(m_devicePushLock);
    if (token == m_machineDeviceToken.get()) {
      kLog.info(
          "Inside setDeviceTokenForPushNotifications: Current machine device-Token is same. Ignoring any action. ");
      return;
    }
    m_machineDeviceToken.set(token);
  }
  sendMachineDeviceTokenToCaddo();
  getPrefsManagerNonEncrypted()->setValue("MachineDeviceToken", token, true, true);
}

std::string ApplicationContext::getDeviceTokenForPushNotifications() const {
  return m_machineDeviceToken.get();
}

void ApplicationContext::sendMachineDeviceTokenToCaddo() {
  kLog.info("Inside :: sendMachineDeviceTokenToCaddo");
  const std::string token = m_machineDeviceToken.get();
  if (token.empty() || m_userProfile->getAccessToken().empty()) return;
  m_corvaneClient->sendMessageToZolm("UpdateMachineDeviceToken",
                                     XmlBuilder("data").add("machineDeviceToken", token).pretty());
}

void ApplicationContext::handleDevicePushStatus() {
  const TamselUtils::AutoAcquireCriticalSection lock(m_devicePushLock);
  kLog.info("Inside :: handleDevicePushStatus()");
  const auto stored = m_devicePushMessages.get();
  if (!stored.empty()) m_corvaneClient->sendMessageToZolm(stored.begin()->first, stored.begin()->second);

  std::string reason;
  if (!m_devicePushEnabled) {
    reason = "FeatureDisabled";
  } else if (const int daemons = m_elevationManagerClient->getProcessInstancesCount("apsd", "", false, "True");
             daemons < 0) {
    kLog.info("handleDevicePushStatus: the push daemon check failed; taking the daemon as running");
  } else if (daemons == 0) {
    kLog.warn("handleDevicePushStatus: the push daemon is not running; device push notifications cannot be received");
    reason = "PushServiceNotRunning";
  }

  std::string pushDeviceID;
  getPrefsManagerNonEncrypted()->getValue("PushDeviceID", "", pushDeviceID, false);
  m_pushDeviceId.set(pushDeviceID);
  XmlBuilder payload("data");
  payload.addUnlessEmpty("reason", reason)
      .addUnlessEmpty("pushDeviceID", pushDeviceID)
      .addUnlessEmpty("machineDeviceToken", m_machineDeviceToken.get());
  const char* name = reason.empty() ? "EnableDevicePush" : "DisableDevicePush";
  const std::string text = payload.pretty();
  m_devicePushMessages.with([&](auto& messages) { messages[name] = text; });
  m_corvaneClient->sendMessageToZolm(name, text);
}
