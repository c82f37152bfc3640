#pragma once

#include <string>

#include "core/ExternalGatewayBase.h"

/// The library's one channel to the host, and its own identity as an applet of the host. The identity is read by
/// `initialize` before any thread of the library sends with it, and only read afterwards.
class ExternalGateway : public ExternalGatewayBase {
public:
  ExternalGateway();
  ~ExternalGateway();
  ExternalGateway(const ExternalGateway&) = delete;
  ExternalGateway& operator=(const ExternalGateway&) = delete;

  /// Reads the identity from the host's command line; what is missing stays empty.
  void initialize(std::string& commandLineXml);

  // The two five-string sends take their arguments in different orders; callers rely on both. An empty target
  // instance becomes the library's own.
  std::string sendSyncMessageToApplet(const std::string& targetID, const std::string& targetVersion,
                                      const std::string& message, const std::string& xmlData,
                                      const std::string& targetInstanceID);
  std::string sendAsyncMessageToApplet(const std::string& message, const std::string& xmlData,
                                       const std::string& targetID, const std::string& targetVersion,
                                       const std::string& targetInstanceID);

  // These fill in the caller's record, which keeps the changes: the library's identity as source, and the rest as
  // each says.
  std::string sendSyncMessageToApplet(MessageObject& message);   // "Applet", synchronous
  std::string sendAsyncMessageToApplet(MessageObject& message);  // "Applet", asynchronous
  std::string sendSyncMessage(MessageObject& message);           // synchronous, target as set
  std::string sendMessageToUI(MessageObject& message);           // "Core", as set

  /// Dispatches a record built inside the library; "" without a message table.
  std::string handleMessage(const MessageObject& message);
  /// The road of every host call: checks the record, dispatches it and returns an allocated copy of the reply.
  const char* processMessageFromOutside(const MessageStruct* message, FreeReplyFn* freeOut);

  const std::string& getAppletID() const { return appletID; }
  const std::string& getAppletVersion() const { return appletVersion; }
  const std::string& getAppletInstanceID() const { return appletInstanceID; }
  const std::string& getAppletDIR() const { return appletDIR; }

private:
  void stampSource(MessageObject& message) const;
  std::string sendToApplet(std::string message, std::string xmlData, std::string targetID, std::string targetVersion,
                           const std::string& targetInstanceID, bool isAsync);

  std::string appletID;
  std::string appletVersion;
  std::string appletInstanceID;
  std::string appletDIR;
};

extern "C" {
/// Releases a reply of `processMessage`: false for null, else frees it and returns true.
bool freeReplyBuffer(const void* reply);
}
