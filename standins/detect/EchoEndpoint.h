#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "os/Descriptor.h"

namespace standins {

/// The remote detect endpoint: a loopback TCP server that sends every byte back on the connection it came from,
/// and closes a connection once its peer has closed. Any thread may read its counts.
class EchoEndpoint {
public:
  EchoEndpoint();
  /// Ends every connection.
  ~EchoEndpoint();
  EchoEndpoint(const EchoEndpoint&) = delete;
  EchoEndpoint& operator=(const EchoEndpoint&) = delete;

  int port() const { return m_port; }
  int connections() const { return m_connections; }
  /// Connections whose peer has not closed yet.
  int openConnections() const { return m_open; }
  /// Closes every connection it holds, as a server does with idle ones.
  void closeAll();

private:
  void serve(const std::stop_token& stop);
  void echo(const std::stop_token& stop, os::Descriptor connection);

  os::Descriptor m_listener;
  int m_port = 0;
  std::atomic<int> m_connections = 0;
  std::atomic<int> m_open = 0;
  std::mutex m_mutex;                // guards m_echoes
  std::list<std::jthread> m_echoes;  // one per connection
  std::jthread m_thread;
};

}  // namespace standins
