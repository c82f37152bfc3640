#pragma once

class ExternalGatewayBase;

/// Elevated tasks through the host.
// PENDING: the elevation requests
class ElevationManagerClient {
public:
  explicit ElevationManagerClient(ExternalGatewayBase* /*gateway*/) {}
};
