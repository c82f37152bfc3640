#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/Descriptor.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"
#include "platform/threads/EventUtils.h"
#include "services/DetectConnectionBudget.h"

namespace TamselUtils {
class NativeThread;
}

/// What the three loopback detect listeners share: their settings from feature data, the listening socket on
/// 127.0.0.1, the accept loop, and the queue of client threads that the reaper joins.
///
/// Start, end and new settings come from the context's construction and teardown, the feature-data, sign-out and
/// self-update threads; `m_lifecycleMutex` puts them in one line (it is recursive, since new settings may restart
/// the listener). `m_queueMutex` guards the queue and is never held across a join. `m_settingsMutex` guards the
/// three settings, which the accept and client threads read. The listening socket's descriptor is the variant's
/// static `serverSockFd`; whoever exchanges it for -1 closes it, so it is closed once and a descriptor that is no
/// longer the listener's is never closed.
///
/// Threads end by being asked to stop (os/Stop.h), which ends their polls and sleeps; none is cancelled by force.
/// The destructor stops and joins the client threads that are still running.
class LumoDetectProxyServer {
public:
  /// Tells connections apart for as long as the listener lives; a descriptor can be reused, an id cannot.
  using ConnectionID = std::uint64_t;

  virtual ~LumoDetectProxyServer();
  LumoDetectProxyServer(const LumoDetectProxyServer&) = delete;
  LumoDetectProxyServer& operator=(const LumoDetectProxyServer&) = delete;

  virtual void startLumoDetectWorkflow();
  /// Returns once the accept and reaper threads have ended. With `cancelThreads` the client threads are stopped and
  /// joined too; without, they run to their normal end and the next start's reaper joins them.
  virtual void endLumoDetectWorkflow(bool cancelThreads);
  /// Reads the listener settings of a feature entry: "/prefs/server-url", "/prefs/vantle-url", "/prefs/ports/port-no".
  virtual void lumoDetectUserContextData(const std::string& prefsXml);
  /// Teardown's end: like `endLumoDetectWorkflow(true)`, and no later start or settings open the socket again, so
  /// that a feature-data thread that is still running cannot bring the listener back while the context goes.
  void stopForGood();
  /// The start of `stopForGood`: shuts the listening socket down and starts the pause before it is closed, so that
  /// the listeners that teardown stops one after another pause side by side. `stopForGood` then ends the rest.
  void shutDownForGood();

  /// Queues a client thread that has not started yet; false, and nothing changes, when the id is queued already.
  bool addClientRequestInThreadQueue(std::unique_ptr<TamselUtils::NativeThread> thread, ConnectionID id);
  /// A client thread's last step: the reaper joins and deletes it on its next pass.
  void markClientRequestToDelete(ConnectionID id);
  /// Client threads queued and not yet joined.
  std::size_t clientThreadCount() const;
  /// The connections that the three listeners serve at once (DetectConnectionBudget).
  static constexpr std::size_t kMaxLiveClients = DetectConnectionBudget::kMaxConnections;

  /// A GUID, a "-" and a suffix: the part before the last "-" has 36 characters.
  static bool isChannelGuidValid(const std::string& channelGuid);
  /// The host (with any port) of a URL: after the first "//", up to the next "/", "?" or "#".
  static std::string getDomainFromUrl(const std::string& url);
  /// The value of a header line, lower case; "" without one or without its line end.
  static std::string getHTTPHeaderValue(const std::string& request, const std::string& headerName);

  std::string fallbackUrl() const;
  std::vector<int> fallbackPorts() const;
  std::string vantleUrl() const;
  bool isProxyServerRunning() const { return m_serverSockFd.load() != -1; }

protected:
  using Ticket = std::shared_ptr<DetectConnectionBudget::Ticket>;

  /// `serverSockFd` is the variant's static listening descriptor; `firstPort` the setting of its first port;
  /// `descriptorsPerConnection` what one connection holds while it is served.
  LumoDetectProxyServer(Log log, std::atomic<int>& serverSockFd, int os::Settings::*firstPort,
                        std::size_t descriptorsPerConnection, void (*onSigint)(int), void (*onSigpipe)(int));

  /// The start of every variant: the base start, the socket, then `acceptProc` on the accept thread.
  void startListening(std::function<void()> acceptProc);
  /// The end of every variant: shut the socket down, end the threads, pause, close the socket.
  void stopListening(bool cancelThreads);
  /// The new settings of every variant; restarts the listener when it does not listen. `note`, unless null, is
  /// logged once the settings are read.
  void applySettings(const std::string& prefsXml, const char* note = nullptr);

  /// Opens and binds the listening socket, trying the first port and then the fallback ports; -1 when none binds.
  int initializeServerSocket();
  /// Accepts until the stop flag is set or the socket fails, handing each connection to `handle`.
  void acceptLoop(const std::function<void(os::Descriptor, ConnectionID)>& handle);
  /// The connection's share of the listeners' budget, asked for before anything is done for it that costs a thread
  /// or a descriptor; null, and logged, when there is no room: the connection is then to be closed at once. A page
  /// that opens connections in a burst would otherwise hold threads and descriptors of the host by the thousand.
  Ticket admitConnection(const os::Descriptor& client, ConnectionID id);
  /// Starts `work` on a queued client thread; false (and the connection dropped) when it cannot start. A connection
  /// that its ticket asks to give way is asked to stop.
  bool startClientThread(ConnectionID id, std::function<void()> work);

  /// Shuts the listening socket down, so that a pending accept returns. Safe in a signal handler.
  static void shutDownListener(const std::atomic<int>& serverSockFd);

  const Log m_log;
  std::atomic<bool> m_stop = false;

private:
  struct QueueEntry {
    std::unique_ptr<TamselUtils::NativeThread> thread;
    bool markedForDelete = false;
  };

  static void clientRequestReaperThreadProc(void* listener);
  void reapMarkedClients();
  void joinAllClients();
  /// Asks the client thread of a connection to stop, if it runs.
  void stopClient(ConnectionID id);
  /// Takes the listening descriptor and closes it, if it is still there.
  void closeListener();
  /// Sets the stop flag and, when listening, shuts the socket down and sets the time to close it; once only until
  /// the socket is closed. Under m_lifecycleMutex.
  void beginStop();

  std::atomic<int>& m_serverSockFd;
  const int os::Settings::*m_firstPort;
  const std::size_t m_descriptorsPerConnection;

  std::recursive_mutex m_lifecycleMutex;
  bool m_stoppedForGood = false;                                   // under m_lifecycleMutex
  std::optional<std::chrono::steady_clock::time_point> m_closeAt;  // under m_lifecycleMutex
  std::unique_ptr<TamselUtils::NativeThread> m_acceptThread;       // under m_lifecycleMutex
  pthread_t m_acceptThreadHandle{};
  std::unique_ptr<TamselUtils::NativeThread> m_reaperThread;  // under m_lifecycleMutex
  pthread_t m_reaperThreadHandle{};

  mutable std::mutex m_queueMutex;
  std::map<ConnectionID, QueueEntry> m_clientThreadQueue;  // under m_queueMutex
  std::atomic<ConnectionID> m_nextConnectionID = 1;
  Tamsel_Event_t m_reaperEvent = nullptr;

  mutable std::mutex m_settingsMutex;
  std::string m_fallbackUrl;         // under m_settingsMutex
  std::vector<int> m_fallbackPorts;  // under m_settingsMutex
  std::string m_vantleUrl;           // under m_settingsMutex
};

/// Sends all of `bytes` to a socket without ever raising SIGPIPE; false when the peer is gone, the deadline has
/// passed or the thread is asked to stop.
bool sendToSocket(int socket, const char* bytes, std::size_t length, os::Clock::TimePoint deadline = os::Clock::kNever);

/// One receive into `buffer` once the socket is readable: the count, 0 at the end of the stream, -1 on an error, at
/// the deadline or when the thread is asked to stop.
ssize_t receiveFromSocket(int socket, char* buffer, std::size_t size,
                          os::Clock::TimePoint deadline = os::Clock::kNever);
