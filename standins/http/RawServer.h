#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "os/Descriptor.h"

namespace standins {

/// A loopback TCP server that misbehaves below HTTP: it keeps every connection without a word, or closes each one
/// at once. Given an answer, it first reads the request and sends those bytes as they stand.
class RawServer {
public:
  enum class Mode { Silent, CloseAtOnce };

  explicit RawServer(Mode mode, std::string answer = {});
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:PORT".
  std::string url() const;
  int port() const { return m_port; }
  /// Connections accepted so far.
  int connections() const { return m_connections; }

private:
  void serve(const std::stop_token& stop);

  const Mode m_mode;
  const std::string m_answer;
  os::Descriptor m_listener;
  int m_port = 0;
  std::atomic<int> m_connections = 0;
  std::jthread m_thread;
};

/// A loopback port on which nothing listens at the moment, for a listener of the library to bind, chosen where the
/// kernel gives out no port by itself. Another process may take it before then: for a port that refuses connections,
/// hold the socket of `bindLoopback`.
int freeLoopbackPort();

/// A socket bound to a free loopback port, and the port; throws when there is none.
std::pair<os::Descriptor, int> bindLoopback();

/// A socket connected to `port` on loopback; empty when nothing listens there.
os::Descriptor connectLoopback(int port);

}  // namespace standins
