#pragma once

#include <atomic>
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
  SiblingLink(Broker& broker, const std::string& root);
  ~SiblingLink();
  SiblingLink(const SiblingLink&) = delete;
  SiblingLink& operator=(const SiblingLink&) = delete;

  /// How many processes have introduced themselves so far, the same process counted again after a restart.
  int connections() const { return m_connections; }

private:
  struct Connection;

  void acceptLoop();
  void serve(Connection& connection);

  Broker& m_broker;
  std::string m_path;
  int m_listener = -1;
  std::atomic<bool> m_stopping = false;
  std::atomic<int> m_connections = 0;
  std::mutex m_mutex;  // guards m_open
  std::vector<std::unique_ptr<Connection>> m_open;
  std::thread m_acceptThread;  // last: it uses everything above
};

}  // namespace standins
