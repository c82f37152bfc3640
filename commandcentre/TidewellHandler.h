#pragma once

class ApplicationContext;

/// The file-sync process.
// PENDING: the file-sync messages and pings
class TidewellHandler {
public:
  explicit TidewellHandler(ApplicationContext* /*context*/) {}
};
