#include "core/ExternalGateway.h"

#include <cstdlib>
#include <cstring>

#include "core/ApplicationContext.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"

namespace {
constexpr Log kLog{"ExternalGateway"};
}

bool freeReplyBuffer(const void* reply) {
  if (!reply) return false;
  std::free(const_cast<void*>(reply));  // NOLINT(cppcoreguidelines-no-malloc): the host's side of the reply
  return true;
}

ExternalGateway::ExternalGateway() {
  kLog.trace("Constructor...");
}

ExternalGateway::~ExternalGateway() {
  kLog.trace("Destructor...");
}

void ExternalGateway::initialize(std::string& commandLineXml) {
  const XmlReader arguments(commandLineXml);
  if (!arguments) return;
  arguments.read("//CommandLineArguments/appletID", appletID);
  arguments.read("//CommandLineArguments/appletVersion", appletVersion);
  arguments.read("//CommandLineArguments/appletInstanceID", appletInstanceID);
  arguments.read("//CommandLineArguments/appletDIR", appletDIR);
}

void ExternalGateway::stampSource(MessageObject& message) const {
  message.sourceID = appletID;
  message.sourceVersion = appletVersion;
  message.sourceInstanceID = appletInstanceID;
}

std::string ExternalGateway::sendToApplet(std::string message, std::string xmlData, std::string targetID,
                                          std::string targetVersion, const std::string& targetInstanceID,
                                          bool isAsync) {
  MessageObject record;
  record.targetType = "Applet";
  record.targetID = std::move(targetID);
  record.targetVersion = std::move(targetVersion);
  record.targetInstanceID = targetInstanceID.empty() ? appletInstanceID : targetInstanceID;
  stampSource(record);
  record.message = std::move(message);
  record.xmlData = std::move(xmlData);
  record.isAsync = isAsync;
  return sendMessageToHost(record);
}

std::string ExternalGateway::sendSyncMessageToApplet(const std::string& targetID, const std::string& targetVersion,
                                                     const std::string& message, const std::string& xmlData,
                                                     const std::string& targetInstanceID) {
  return sendToApplet(message, xmlData, targetID, targetVersion, targetInstanceID, false);
}

std::string ExternalGateway::sendAsyncMessageToApplet(const std::string& message, const std::string& xmlData,
                                                      const std::string& targetID, const std::string& targetVersion,
                                                      const std::string& targetInstanceID) {
  return sendToApplet(message, xmlData, targetID, targetVersion, targetInstanceID, true);
}

std::string ExternalGateway::sendSyncMessageToApplet(MessageObject& message) {
  kLog.trace("sendSyncMessageToApplet...");
  stampSource(message);
  message.targetType = "Applet";
  message.isAsync = false;
  return sendMessage(message);
}

std::string ExternalGateway::sendAsyncMessageToApplet(MessageObject& message) {
  kLog.trace("sendAsyncMessageToApplet...");
  stampSource(message);
  message.targetType = "Applet";
  message.isAsync = true;
  return sendMessage(message);
}

std::string ExternalGateway::sendSyncMessage(MessageObject& message) {
  kLog.trace("sendSyncMessage...");
  stampSource(message);
  message.isAsync = false;
  return sendMessage(message);
}

std::string ExternalGateway::sendMessageToUI(MessageObject& message) {
  kLog.trace("sendMessageToUI...");
  stampSource(message);
  return sendMessageToCore(message);
}

std::string ExternalGateway::handleMessage(const MessageObject& message) {
  const MessageHandler* table = ApplicationContext::GetInstance()->getMessageHandler();
  return table ? table->handle(message) : std::string();
}

const char* ExternalGateway::processMessageFromOutside(const MessageStruct* message, FreeReplyFn* freeOut) {
  if (!MessageObject::IsValidMessageStruct(message)) {
    if (freeOut) *freeOut = nullptr;
    return "InvalidArguments";
  }
  const MessageObject record(*message);
  const MessageHandler* table = ApplicationContext::GetInstance()->getMessageHandler();
  if (freeOut) *freeOut = freeReplyBuffer;
  const std::string reply = table ? table->handle(record) : std::string();

  // The host releases the reply with freeReplyBuffer, so it comes from the C allocator.
  auto* buffer = static_cast<char*>(std::malloc(reply.size() + 1));  // NOLINT(cppcoreguidelines-no-malloc)
  if (!buffer) return nullptr;
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  return buffer;
}
