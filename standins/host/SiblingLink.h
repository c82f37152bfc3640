#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standins {

class Broker;

/// Carries the broker's messages to and from the sibling processes (the file-sync and companion stand-ins), which
/// connect to a Unix socket under the root. A process introduces itself with its broker id; from then on whatever the
/// broker holds for that id is written to it, and what it writes goes to the library as from that id.
///
/// Messages travel as lines (SiblingLine.h). Any thread may create and destroy it; its destructor closes every
/// connection and joins its threads.
class SiblingLink {
public:
  /// `settle`, when given, runs as a process introduces itself, before what the broker holds counts as earlier: a host
  /// that hands sends to the broker later passes what was sent before the introduction on first.
  SiblingLink(Broker& broker, const std::string& root, std::function<void()> settle = {});
  ~SiblingLink();
  SiblingLink(const SiblingLink&) = delete;
  SiblingLink& operator=(const SiblingLink&) = delete;

  /// How many processes have introduced themselves so far, the same process counted again after a restart.
  int connections() const { return m_connections; }
  /// How many of its threads are serving processes now: a reader for each connected process and a writer besides
  /// once it introduced itself. They end soon after their process does; a process that outlives the library keeps
  /// its own.
  int servingThreads() const { return m_serving; }

private:
  struct Connection;

  void acceptLoop();
  void serve(Connection& connection);
  /// Writes what the broker holds for `appId`, from its `seen`-th message on, until the connection closes.
  void forward(Connection& connection, const std::string& appId, std::size_t seen);

  Broker& m_broker;
  const std::function<void()> m_settle;
  std::string m_path;
  int m_listener = -1;
  std::atomic<bool> m_stopping = false;
  std::atomic<int> m_connections = 0;
  std::atomic<int> m_serving = 0;
  std::mutex m_mutex;  // guards m_open
  std::vector<std::unique_ptr<Connection>> m_open;
  std::thread m_acceptThread;  // last: it uses everything above
};

}  // namespace standins
