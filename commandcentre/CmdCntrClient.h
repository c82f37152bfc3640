#pragma once

#include <string>

class ExternalGatewayBase;

/// The source of messages to the command-centre broker.
struct CmdCntrClientInfo {
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
};

/// Sends messages to the command-centre broker.
// PENDING: the broker sends
class CmdCntrClient {
public:
  CmdCntrClient(ExternalGatewayBase* gateway, const CmdCntrClientInfo& info) : m_gateway(gateway), m_info(info) {}

  const CmdCntrClientInfo& info() const { return m_info; }

private:
  ExternalGatewayBase* m_gateway;  // not owned
  CmdCntrClientInfo m_info;
};
