#pragma once

#include "ui/ContainerClientInfo.h"

class ExternalGatewayBase;

/// A client that sends commands to one container applet.
// PENDING: the send operation
class ContainerClient {
public:
  ContainerClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway) : m_info(info), m_gateway(gateway) {}
  virtual ~ContainerClient() = default;
  ContainerClient(const ContainerClient&) = delete;
  ContainerClient& operator=(const ContainerClient&) = delete;

  const ContainerClientInfo& info() const { return m_info; }

protected:
  ContainerClientInfo m_info;
  ExternalGatewayBase* m_gateway;  // not owned
};
