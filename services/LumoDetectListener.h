#pragma once

#include <atomic>

#include "services/LumoDetectProxyServer.h"

/// What each detect listener keeps of its own: its listening descriptor, and the signal handlers that reach it.
/// `Variant` is the listener itself, so that every variant has a descriptor apart from the others'.
template <class Variant>
class LumoDetectListener : public LumoDetectProxyServer {
public:
  /// The listening socket; -1 when it does not listen.
  static inline std::atomic<int> serverSockFd = -1;

protected:
  LumoDetectListener(Log log, int os::Settings::*firstPort, std::size_t descriptorsPerConnection)
      : LumoDetectProxyServer(log, serverSockFd, firstPort, descriptorsPerConnection, &closeSocketConnection,
                              &handleSigPipeSignal) {}

private:
  static void closeSocketConnection(int /*signal*/) {
    // Nothing here may log or lock: the accept thread closes the socket once its accept fails.
    shutDownListener(serverSockFd);
  }

  static void handleSigPipeSignal(int /*signal*/) {
    // Sends never raise it; a broken connection must not end the process either way.
  }
};
