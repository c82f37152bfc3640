#pragma once

class ApplicationContext;

/// The file-sync process.
// PENDING: the file-sync messages and pings
class TidewellHandler {
public:
  explicit TidewellHandler(ApplicationContext* /*context*/) {}
  // PENDING: the start-up report, and the sign-in owed to a process that only answered a ping
  void handleTidewellStartedUp() {}
  void handleSignInForTidewellOnPingResponse() {}
  // PENDING: the quit request, the wait and the "tidewellTerminated" broadcast
  void restartTidewell() {}
};
