#pragma once

#include "ui/ContainerClient.h"

/// The UI commands to the native and the web container.
// PENDING: the command table
class ContainerUIClient : public ContainerClient {
public:
  ContainerUIClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway) : ContainerClient(info, gateway) {}
};
