#include "services/VantleClientManager.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"VantleClientManager"};
constexpr const char* kApplet = "VantleClient";
constexpr const char* kAppletVersion = "1.0";
constexpr const char* kAppID = "StarloomDesktopCaddo";
constexpr const char* kClientPlatform = "mac";

}  // namespace

bool VantleClientManager::connect(const std::string& vantleUrl, workflowID workflow, const std::string& deviceId) {
  kLog.info("Inside VantleClientManager::connect");
  kLog.info("Inside VantleClientManager::connect recieved %s", deviceId.c_str());

  std::string serviceUrl =
      m_context->getPrefsManager()->getNamespaceProperty("tessel.container", "VantleServiceURL", "");
  if (serviceUrl.empty()) serviceUrl = !vantleUrl.empty() ? vantleUrl : os::settings()->vantleServiceURL;

  const UserProfileData& profile = *m_context->getUserProfile();
  // The access token goes last, so that the logged form is the same document without it.
  XmlBuilder data("data");
  data.add("userId", profile.field(&UserProfileData::m_userID));
  if (workflow == V2_WORKFLOW) {
    data.add("deviceId", deviceId);
  } else if (workflow == V1_WORKFLOW) {
    data.add("deviceId", profile.field(&UserProfileData::m_quellGuid));
  }
  data.add("userName", profile.field(&UserProfileData::m_name))
      .add("userEmailId", profile.field(&UserProfileData::m_email))
      .add("clientVersion", m_context->getApplicationVersionString())
      .add("clientPlatform", kClientPlatform)
      .add("clientGuid", StringUtils::GUIDString())
      .add("appID", kAppID)
      .add("x-api-key", TollanEnv::m_client_id.value(m_context->m_identityEnvironment.get()))
      .add("vantleURL", serviceUrl)
      .add("vantleVersion", workflow == V2_WORKFLOW ? "v2" : "v1");
  XmlBuilder logged = data;
  kLog.info("Inside VantleClientManager::connect | Data: %s", logged.add("accessToken", "").pretty().c_str());
  data.add("accessToken", profile.getAccessToken());

  sendStateEvent("VANTLE_DETECT_CONNECTION_SUCCESS", workflow);
  m_context->sendAnalytics("TESSEL_VANTLE_SERVICE_CONNECTION_INITIATED", {}, "NULL_SUB_CODE");

  ExternalGateway& gateway = *m_context->getExternalGateway();
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = kApplet;
  message.targetVersion = kAppletVersion;
  message.sourceID = gateway.getAppletID();
  message.sourceVersion = gateway.getAppletVersion();
  message.sourceInstanceID = gateway.getAppletInstanceID();
  message.message = "connect";
  message.xmlData = data.pretty();
  message.isAsync = true;
  message.enableLog = false;  // it carries the access token
  gateway.sendMessage(message);

  m_currentWorkflow = workflow;
  return true;
}

bool VantleClientManager::disconnect(workflowID workflow) {
  kLog.info("Inside VantleClientManager::disconnect");
  if (workflow != NO_WORKFLOW && workflow != m_currentWorkflow.load()) return true;
  m_context->getExternalGateway()->sendAsyncMessageToApplet("disconnect", "", kApplet, kAppletVersion, "");
  m_currentWorkflow = NO_WORKFLOW;
  return true;
}

int VantleClientManager::sendStateEvent(const std::string& currState, workflowID workflow,
                                        const std::string& reasonCode, int errorCode) {
  kLog.trace("Inside VantleClientManager::sendStateEvent: inCurrState:%s inReasonCode:%s inErrorCode:%d",
             currState.c_str(), reasonCode.c_str(), errorCode);
  std::map<std::string, std::string> fields{
      {"currState", currState},
      {"workflow", workflow == V1_WORKFLOW ? "v1_workflow" : "v2_workflow"},
  };
  if (!reasonCode.empty()) fields["reasonCode"] = reasonCode;
  if (errorCode != 0) fields["errorCode"] = std::to_string(errorCode);
  return m_context->sendAnalytics("TESSEL_VANTLE_SERVICE_CONNECTION_STATE", fields, "NULL_SUB_CODE");
}
