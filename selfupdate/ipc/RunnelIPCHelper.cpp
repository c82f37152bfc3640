#include "selfupdate/ipc/RunnelIPCHelper.h"

#include <optional>

#include "core/ApplicationContext.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/ipc/CommBridgeImpl.h"

namespace norvu::Hearthcore {
namespace {

constexpr Log kLog{"RunnelIPCHelper"};

constexpr const char* kStartMessage = "START_ORRIN_UPDATE";
constexpr const char* kUserAction = "USER_ACTION";
constexpr const char* kAcknowledgement = "RUNNEL_STARTED";
constexpr const char* kQuitMessage = "QUIT";

bool readFlag(const std::string& text) {
  return text == "true";
}

int readNumber(const std::string& text) {
  return StringUtils::NativeStringToInt(text);
}

// The proxy credentials of the moment; none without a context.
XmlBuilder& addProxyCredentials(XmlBuilder& message) {
  std::string user;
  std::string password;
  if (ApplicationContext::InstanceExists()) ApplicationContext::GetInstance()->getProxyCrendentials(user, password);
  return message.add("proxyUserName", user).add("proxyUserPassword", password);
}

// Only a whole packet counts as sent: a refused or timed-out one never reached the launcher.
int send(CommBridgeImpl& bridge, const XmlBuilder& message) {
  return bridge.CBWritePacket(RunnelIPCHelper::getCBPackerFromData(message.pretty()));
}

// The version document, in a new file that the launcher reads; empty when it cannot be written.
std::string writeVersionDocument() {
  std::string path;
  if (!TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, path) ||
      !TamselUtils::FileUtils::AppendPath(path, StringUtils::GUIDString()))
    return {};
  const std::string versionXml = SelfUpdateStateMachine::getInstance()->getVersionXML();
  if (!TamselUtils::FileUtils::CreateFileWithContentAtPath(path, versionXml)) return {};
  return path;
}

/// The user's cancel or retry, as the launcher names it on the wire, and as the two log lines name it. The retry
/// carries the proxy credentials of the moment.
struct UserAction {
  const char* wire;
  const char* unsent;
  const char* failed;
  bool withCredentials;
};
constexpr UserAction kCancel{"CANCEL", "cancel", "Cancel", false};
constexpr UserAction kRetry{"RETRY", "retry", "Retry", true};

bool sendUserAction(CommBridgeImpl* bridge, const UserAction& action) {
  if (!bridge) {
    kLog.warn("communication is not yet established so can't send %s packet", action.unsent);
    return false;
  }
  XmlBuilder message("message");
  message.add("name", kUserAction).add("action_type", action.wire);
  if (action.withCredentials) addProxyCredentials(message);
  const int result = send(*bridge, message);
  if (result != 0) {
    kLog.error("Error sending ACTIONTYPE %s packet : %d", action.failed, result);
    return false;
  }
  return true;
}

}  // namespace

std::string RunnelIPCHelper::getMessageNameFromReceivedData(const std::string& text) {
  const XmlReader message(text);
  std::optional<std::string> name;
  if (message) name = message.find("/message/name");
  if (!name) {
    kLog.warn("Failed to get message name from received data");
    return {};
  }
  return *name;
}

bool RunnelIPCHelper::checkACKPacket(const std::string& text) {
  const std::string name = getMessageNameFromReceivedData(text);
  if (name == kAcknowledgement) return true;
  kLog.error("In correct message received as ACK : %s", name.c_str());
  return false;
}

bool RunnelIPCHelper::checkQuitPacket(std::string& text) {
  if (getMessageNameFromReceivedData(text) != kQuitMessage) return false;
  kLog.error("Message Received for Quiting : %s", text.c_str());
  return true;
}

void RunnelIPCHelper::getProgressStructFromProgressMessage(const std::string& text,
                                                           SelfUpdateUIManager::ProgressInfo& progress) {
  const XmlReader message(text);
  if (!message) {
    kLog.error("Failed to init xml parser with received data: %s", text.c_str());
    return;
  }
  const auto fill = [&message](const char* element, auto&& store) {
    if (const auto value = message.find(std::string("/message/") + element)) {
      store(*value);
    } else {
      kLog.warn("Failed to get %s tag from progress xml", element);
    }
  };
  fill("percent", [&](const std::string& value) { progress.percent = readNumber(value); });
  fill("isCancelEnabled", [&](const std::string& value) { progress.isCancelEnabled = readFlag(value); });
  fill("IpcPackageUpdateStarted", [&](const std::string& value) { progress.isPackageUpdateStarted = readFlag(value); });
  fill("isComplete", [&](const std::string& value) { progress.isComplete = readFlag(value); });
}

void RunnelIPCHelper::getErrorStructFromReceivedData(const std::string& text, RunnelCommunicationErrorStruct& error) {
  error.errorType = RUNNEL_PROCESS_ERROR;
  const XmlReader message(text);
  if (!message) {
    kLog.error("Failed to init xml parser with received data: %s", text.c_str());
    return;
  }
  if (const auto code = message.find("/message/errorCode")) {
    error.errorCode = readNumber(*code);
  } else {
    kLog.warn("Failed to get errorCode tag from error xml");
  }
  if (const auto recoverable = message.find("/message/isRecoverable")) {
    error.isRecoverable = readFlag(*recoverable);
  } else {
    kLog.warn("Failed to get isRecoverable tag from error xml");
  }
}

bool RunnelIPCHelper::sendRunnelStartWorkflowMessage(CommBridgeImpl* bridge) {
  if (!bridge) {
    kLog.warn("communication is not yet established so can't send start packet");
    return false;
  }
  XmlBuilder message("message");
  message.add("name", kStartMessage);
  const std::string versionPath = writeVersionDocument();
  if (versionPath.empty()) {
    kLog.error("Could not write the version document for the launcher");
    return false;
  }
  message.add("applicationXmlPath", versionPath);
  addProxyCredentials(message);
  const int result = send(*bridge, message);
  if (result != 0) {
    kLog.error("Error sending RUNNEL_START_MESSAGE packet : %d", result);
    return false;
  }
  return true;
}

bool RunnelIPCHelper::sendCancelPacketToRunnel(CommBridgeImpl* bridge) {
  return sendUserAction(bridge, kCancel);
}

bool RunnelIPCHelper::sendRetryPacketToRunnel(CommBridgeImpl* bridge) {
  return sendUserAction(bridge, kRetry);
}

CommunicationBridge::CBPacket RunnelIPCHelper::getCBPackerFromData(const std::string& text) {
  CommunicationBridge::CBPacket packet;
  packet.type = CommunicationBridge::kXmlMessagePacket;
  packet.id = CommunicationBridge::kPacketId;
  packet.dataSize = static_cast<std::uint32_t>(text.size() + 1);
  packet.data = text;
  return packet;
}

}  // namespace norvu::Hearthcore
