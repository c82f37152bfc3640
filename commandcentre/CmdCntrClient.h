#pragma once

#include <string>

class ExternalGatewayBase;
class MessageObject;

/// The source of messages to the command-centre broker.
struct CmdCntrClientInfo {
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
};

/// Builds the messages for the command-centre broker and hands each to the host on the caller's thread. Deliveries
/// go to a process registered with the broker, or to all of them ("Broadcast"), and their reply is ignored; queries
/// are answered by the broker itself. No state beyond the source identity, so no lock: any thread may call it.
class CmdCntrClient {
public:
  CmdCntrClient(ExternalGatewayBase* gateway, const CmdCntrClientInfo& info) : m_gateway(gateway), m_info(info) {}

  const CmdCntrClientInfo& info() const { return m_info; }

  // Deliveries: false, with nothing sent, only for an empty message name; true once the host has the message.
  // Those that carry an access token or a proxy password pass `enableLog` false, so that the host does not log them.
  bool sendMessageToCmdCntr(const std::string& message, const std::string& payload, const std::string& targetID,
                            const std::string& targetVersion, const std::string& targetInstanceID,
                            bool enableLog = true);
  bool sendMessageToTidewell(const std::string& message, const std::string& payload, bool enableLog = true);
  bool sendMessageToShelvan(const std::string& message, const std::string& payload, bool enableLog = true);
  bool sendMessageToPeltoProcess(const std::string& message, const std::string& payload, bool enableLog = true);
  bool sendBroadcastMessage(const std::string& message, const std::string& payload, bool enableLog = true);

  // Queries; an empty specifier sends nothing.
  std::string getAppPath(const std::string& specifier);
  std::string getAppPathEx(const std::string& specifier);
  bool isAppInstalled(const std::string& specifier);
  bool isAppInstalledEx(const std::string& specifier);
  bool isAppRunning(const std::string& specifier);
  bool isAppRunningEx(const std::string& specifier);
  int getProcessId(const std::string& specifier);
  int getProcessIdEx(const std::string& specifier);

  /// With `async` true, true once the host has the request; else true only when the broker answers "1".
  bool launchApp(const std::string& specifier, bool focus, const std::string& cmdLine, bool async);
  bool launchAppEx(const std::string& specifier, bool focus, const std::string& cmdLine, bool async);

private:
  MessageObject brokerMessage(const std::string& name, const std::string& payload, bool isAsync) const;
  std::string query(const std::string& name, const std::string& specifier);
  bool launch(const std::string& name, const std::string& specifier, bool focus, const std::string& cmdLine,
              bool async);

  ExternalGatewayBase* m_gateway;  // not owned; outlives the client
  const CmdCntrClientInfo m_info;
};
