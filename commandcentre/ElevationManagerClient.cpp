#include "commandcentre/ElevationManagerClient.h"

#include "core/ExternalGateway.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr const char* kElevationApplet = "ElevationManager_CoreExt";
constexpr const char* kElevationVersion = "1.0";
constexpr const char* kClientID = "ZetHearth_core";
constexpr const char* kSuccessReply = "<output><result>success</result></output>";

// The `message` requests spell their flags with a capital; the service request does not.
const char* capitalFlag(bool value) {
  return value ? "True" : "False";
}
const char* serviceFlag(bool value) {
  return value ? "true" : "false";
}

XmlBuilder commandArguments(const std::vector<std::string>& arguments) {
  XmlBuilder cmdArgs("cmdArgs");
  for (const std::string& argument : arguments) cmdArgs.add("cmdArg", argument);
  return cmdArgs;
}

}  // namespace

std::string ElevationManagerClient::sendSync(const std::string& message, const std::string& payload) {
  return m_gateway->sendSyncMessageToApplet(kElevationApplet, kElevationVersion, message, payload, "");
}

std::string ElevationManagerClient::CreateElevatedProcess(const std::string& execPath,
                                                          const std::vector<std::string>& arguments, bool waitForFinish,
                                                          bool shouldShowPrompt,
                                                          const std::string& overrideSelfService) {
  const std::string request = XmlBuilder("message")
                                  .add(XmlBuilder("action")
                                           .add("actionType", "createProcess")
                                           .add(XmlBuilder("actionArgs")
                                                    .add("execPath", execPath)
                                                    .add(commandArguments(arguments))
                                                    .add("waitForFinish", capitalFlag(waitForFinish))))
                                  .add("shouldShowPrompt", capitalFlag(shouldShowPrompt))
                                  .add("overrideSelfService", overrideSelfService)
                                  .add("clientID", kClientID)
                                  .pretty();
  return sendSync("ElevatedTaskRequest", request);
}

std::string ElevationManagerClient::launchStarloomHelper(bool shouldShowPrompt,
                                                         const std::string& overrideSelfService) {
  const std::string request = XmlBuilder("message")
                                  .add("shouldShowPrompt", capitalFlag(shouldShowPrompt))
                                  .add("overrideSelfService", overrideSelfService)
                                  .add("clientID", kClientID)
                                  .pretty();
  return sendSync("LaunchStarloomHelper", request);
}

std::string ElevationManagerClient::isStarloomHelperRunning() {
  return sendSync("IsStarloomHelperRunning", "");
}

std::string ElevationManagerClient::createElevatedProcessViaService(std::vector<std::string>& arguments,
                                                                    bool waitForFinish) {
  const std::string request = XmlBuilder("action")
                                  .add("actionType", "createProcess")
                                  .add(XmlBuilder("actionArgs")
                                           .add(commandArguments(arguments))
                                           .add("waitForFinish", serviceFlag(waitForFinish))
                                           .add("source", "container")
                                           .add("processName", "RUNNEL"))
                                  .pretty();
  return m_gateway->sendAsyncMessageToApplet("sendMessageToService", request, kElevationApplet, kElevationVersion, "");
}

int ElevationManagerClient::getProcessInstancesCount(const std::string& processName, const std::string& execPath,
                                                     bool shouldShowPrompt, const std::string& overrideSelfService) {
  // The extension reads the element as `procesInfo`.
  XmlBuilder procesInfo("procesInfo");
  procesInfo.add("name", processName).addUnlessEmpty("path", execPath);
  const std::string request = XmlBuilder("message")
                                  .add(XmlBuilder("action").add("actionType", "getProcessInstancesCount"))
                                  .add(procesInfo)
                                  .add("shouldShowPrompt", capitalFlag(shouldShowPrompt))
                                  .add("overrideSelfService", overrideSelfService)
                                  .add("clientID", kClientID)
                                  .pretty();
  const XmlReader reply(sendSync("GetProcessInstancesCountRequest", request));
  if (!reply || StringUtils::ToLower(reply.text("//output/result")) != "success") return -1;
  return StringUtils::NativeStringToInt(reply.text("//output/processRunningCount"));
}

std::string ElevationManagerClient::startNorvuUpdateService() {
  return kSuccessReply;
}

std::string ElevationManagerClient::establishIPCWithService(bool) {
  return kSuccessReply;
}
