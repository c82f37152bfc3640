#include "commandcentre/RemoteCommands.h"

#include <cstdint>
#include <mutex>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "include/hearthcore.h"
#include "os/Clock.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/SignInStateMachine.h"

std::string currentBroadcastNotificationStartTimestamp;

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr Log kTriggerLog{"TidewellTriggerSelfUpdateRequest"};
constexpr Log kFeatureCheckLog{"FeatureCheckControlCommandHandler"};
constexpr Log kSignOutLog{"SignOutControlCommandNotificationHandler"};

constexpr const char* kCommandNamespace = "com.norvu.tessel.command.v1";
constexpr const char* kSelfUpdateData = "tessel.app.SelfUpdateCommandNotificationData";
constexpr const char* kForceSelfUpdateData = "tessel.app.ForceSelfUpdateCommandNotificationData";
constexpr const char* kFeatureData = "tessel.app.FeatureCommandNotificationData";
constexpr const char* kSignOutData = "tessel.app.SignOutCommandNotificationData";
constexpr const char* kForceSelfUpdateAction = "action.forceSelfUpdate.check";

/// The observer registrations: action and the data message it is delivered as. The forced self-update comes under
/// the plain self-update's name; only its data request names it.
constexpr std::pair<const char*, const char*> kObservers[] = {
    {"action.selfupdate.check", kSelfUpdateData},
    {kForceSelfUpdateAction, kSelfUpdateData},
    {"action.feature.check", kFeatureData},
    {"action.signout", kSignOutData},
};

// The members that lead to the start time; the walk goes down these paths only.
constexpr const char* kStartTimestampPaths[] = {".filter-info", ".filter-info.additional-info",
                                                ".filter-info.additional-info.start-timestamp"};

/// Held by a validation for the walk that sets the shared start time and the check that reads and clears it.
std::mutex remoteCommandValidationLock;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// A signal's notification id; "" when the payload is not XML (`valid` false) or names none.
struct Signal {
  bool valid = false;
  std::string notificationId;
  std::string subType;
};
Signal readSignal(const MessageObject& message) {
  const XmlReader payload(message.xmlData);
  if (!payload) return {};
  return {true, payload.text("//notification-ids/notification-id"),
          payload.text("//notifications-signal/notification-signal/@sub-type")};
}

/// The texts of a signal handler without a sub-type.
struct SignalTexts {
  const char* invalidXml;
  const char* noNotificationId;
  const char* dataMessage;
};

/// Checks a signal and asks for its data; true when the data was requested.
bool requestDataForSignal(const MessageObject& message, const SignalTexts& texts) {
  const Signal signal = readSignal(message);
  if (!signal.valid) {
    kLog.warn("%s", texts.invalidXml);
    return false;
  }
  if (signal.notificationId.empty()) {
    kLog.warn(texts.noNotificationId, "notification-id");
    return false;
  }
  requestNotificationData(signal.notificationId, texts.dataMessage, texts.dataMessage);
  return true;
}

bool commandIsCurrent(const MessageObject& message) {
  const std::time_t lastActionTime = context().m_loadWorkflowTime;
  return isSelfUpdateNotificationHandleRequired(message.xmlData, lastActionTime);
}

}  // namespace

void registerRemoteCommandObservers() {
  for (const auto& [action, observer] : kObservers)
    sendRegisterMessageRequestToZolm(kCommandNamespace, action, observer);
}

std::string OnDunmoreBrowserRestarted(const MessageObject& /*message*/) {
  registerRemoteCommandObservers();
  return "true";
}

std::string TidewellTriggerSelfUpdateRequest(const MessageObject& message) {
  kLog.info("Inside: TidewellTriggerSelfUpdateRequest..");
  ApplicationContext& self = context();
  const std::time_t lastLaunch = self.m_selfUpdateLaunchTime;
  const std::time_t now = static_cast<std::time_t>(os::Clock::unixSeconds());
  if (lastLaunch != 0 &&
      static_cast<double>(now - lastLaunch) < static_cast<double>(minTimeBwTwoSelfUpdateTriggerRequests)) {
    kTriggerLog.trace(
        "Ignoring this selfupdate trigger request. Last triggered selfupdate timestamp = %lu is within 5min from the "
        "current timestamp = %lu",
        static_cast<unsigned long>(lastLaunch), static_cast<unsigned long>(now));
    return "false";
  }
  SelfUpdateStateMachine* selfUpdate = self.getSelfUpdateStateMachineObj();
  if (!self.isAccessTokenValid() || self.m_selfUpdateChecked ||
      selfUpdate->getCurrentSelfUpdateState() != SU_EXIT_STATE) {
    return "true";
  }
  kTriggerLog.trace("Triggering selfupdate request.");
  workflowcalls::handleUserContextData();
  workflowcalls::parseReleaseFeatures("external-workflow-tidewell", 6000);
  if (!isSelfUpdateEnabled(false)) return "true";
  if (message.xmlData == "true") selfUpdate->m_launchUIIfNotRunning = true;
  workflowcalls::launchSelfUpdateWorkflow(false);
  return "true";
}

std::string SelfUpdateCheckControlCommand(const MessageObject& message) {
  kLog.info("Inside: SelfUpdateCheckControlCommand..");
  const Signal signal = readSignal(message);
  if (!signal.valid) {
    kLog.warn("Cannot process self-update request. Input XML is not valid!!");
    return "";
  }
  if (signal.notificationId.empty()) {
    kLog.warn("\"notification-id\" field is absent. Cannot process self-update request");
    return "";
  }
  if (signal.subType.empty()) {
    kLog.warn("\"subtype\" field is absent. Cannot process self-update request");
    return "";
  }
  const char* data = signal.subType == kForceSelfUpdateAction ? kForceSelfUpdateData : kSelfUpdateData;
  requestNotificationData(signal.notificationId, data, data);
  return "true";
}

std::string FeatureCheckControlCommand(const MessageObject& message) {
  kLog.info("Inside: FeatureCheckControlCommand..");
  const bool requested =
      requestDataForSignal(message, {"Cannot process feature request. Input XML is not valid!!",
                                     "\"%s\" field absent. Cannot process feature request", kFeatureData});
  return requested ? "true" : "";
}

std::string SignOutControlCommand(const MessageObject& message) {
  kLog.info("Inside: SignOutControlCommand..");
  if (context().m_forceQuit) return "";
  requestDataForSignal(message, {"Cannot process sign-out request. Input XML is not valid!!",
                                 "\"%s\" field absent. Cannot process sign-out request", kSignOutData});
  return "";
}

void requestNotificationData(const std::string& notificationId, const std::string& requestContext,
                             const std::string& requestorNamespace) {
  const std::string request = XmlBuilder("ZolmMessage")
                                  .attribute("action", "GetDataByID")
                                  .add("request-context", requestContext)
                                  .add("requestor-namespace", requestorNamespace)
                                  .add(XmlBuilder("notification-ids").add("notification-id", notificationId))
                                  .pretty();
  if (request.empty()) return;
  context().getExternalGateway()->sendAsyncMessageToApplet("tessel.notifications", request, "PellamClient_CoreExt",
                                                           "1.0", "");
}

void findStartTimestamp(const Json::Value& value, const std::string& path, std::string& out) {
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      const std::string memberPath = path + "." + name;
      for (const char* wanted : kStartTimestampPaths) {
        if (memberPath != wanted) continue;
        std::string memberOut;
        findStartTimestamp(value[name], memberPath, memberOut);
      }
    }
  } else if (value.isString()) {
    out = StringUtils::UTF8ToNative(value.asString());
    currentBroadcastNotificationStartTimestamp = out;
  } else if (value.isNull()) {
    out.clear();
  }
}

bool isSelfUpdateNotificationHandleRequired(const std::string& payloadXml, const std::time_t& lastActionTime) {
  const XmlReader notification(payloadXml);
  if (!notification) {
    kLog.warn("Cannot process request. Input Notification Data XML is not valid!!");
    return false;
  }
  const std::optional<std::string> payload = notification.find("//notification/payload");
  if (!payload) {
    kLog.warn("Cannot process request. Payload tag is missing in the notification xml");
    return false;
  }
  Json::Value root;
  if (!parseJson(StringUtils::NativeToUTF8(*payload), root)) {
    kLog.warn("Cannot process request. Not able to parse json payload");
    return false;
  }

  std::int64_t startMilliseconds = 0;
  {
    const std::lock_guard lock(remoteCommandValidationLock);
    std::string found;
    findStartTimestamp(root, "", found);
    if (currentBroadcastNotificationStartTimestamp.empty()) {
      kLog.warn("Cannot process request. Start timestamp is not provided in payload json");
      return false;
    }
    startMilliseconds = StringUtils::NativeStringToLong(currentBroadcastNotificationStartTimestamp);
    currentBroadcastNotificationStartTimestamp.clear();
  }

  // A time before 1970 is as stale as one before the sign-in: compared signed, it never passes.
  const std::int64_t startSeconds = startMilliseconds / 1000;
  if (startSeconds > static_cast<std::int64_t>(lastActionTime)) return true;
  kLog.warn(
      "Ignoring current orrin command. Notification is issued before the last action time. Last Action time = %lu",
      static_cast<unsigned long>(lastActionTime));
  return false;
}

std::string SelfUpdateControlCommandHandler(const MessageObject& message) {
  kLog.info("Inside: SelfUpdateControlCommandHandler..");
  kLog.info("Inside: isSelfUpdateNotificationHandleRequired..");
  if (!commandIsCurrent(message)) return "";
  TidewellTriggerSelfUpdateRequest(message);
  return "true";
}

std::string ForceSelfUpdateControlCommandHandler(const MessageObject& message) {
  kLog.info("Inside: ForceSelfUpdateControlCommandHandler..");
  kLog.info("Inside: isSelfUpdateNotificationHandleRequired..");
  if (!commandIsCurrent(message)) return "";
  MessageObject forced;
  forced.xmlData = "true";
  TidewellTriggerSelfUpdateRequest(forced);
  return "true";
}

std::string FeatureCheckControlCommandHandler(const MessageObject& message) {
  kLog.info("Inside: FeatureCheckControlCommandHandler..");
  if (!commandIsCurrent(message)) return "";
  if (context().isAccessTokenValid()) {
    kFeatureCheckLog.trace("Triggering feature check request.");
    workflowcalls::handleUserContextData();
  }
  return "true";
}

std::string SignOutControlCommandNotificationHandler(const MessageObject& message) {
  kLog.info("Inside: SignOutControlCommandNotificationHandler..");
  if (context().m_forceQuit) return "";
  if (!commandIsCurrent(message)) return "";
  kSignOutLog.info("Triggering signout request.");
  SignInStateMachine* machine = context().getSignInStateMachineObj();
  machine->changeState(SignInStateMachine::VOID_STATE, SignInStateMachine::VOID_WORKFLOW,
                       SignInStateMachine::TOLLAN_GENERIC_ERROR_STATE);
  machine->executeErrorState("");
  return "";
}
