#pragma once

class ApplicationContext;

/// The companion experience process.
// PENDING: the companion messages and pings
class PeltoHandler {
public:
  explicit PeltoHandler(ApplicationContext* /*context*/) {}
};
