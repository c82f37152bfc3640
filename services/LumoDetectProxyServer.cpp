#include "services/LumoDetectProxyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <utility>

#include "os/Clock.h"
#include "os/FileContents.h"
#include "platform/strings/StringUtils.h"
#include "platform/threads/NativeThread.h"
#include "platform/xml/XmlReader.h"

namespace {

// The pause between shutting the listening socket down and closing it, in real time: a stop must not last longer
// for a clock that a test or a setting has slowed.
constexpr std::chrono::milliseconds kStopPause = 500ms;
// The pause before an accept that failed for a passing reason is tried again.
constexpr std::chrono::milliseconds kAcceptRetryPause = 500ms;
constexpr int kBacklog = 128;

// Errors of a connection that was pending, or of a moment's shortage, which leave the listening socket sound.
bool isPassingAcceptError(int error) {
  switch (error) {
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ENONET:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return true;
    default: return false;
  }
}

/// The process's handlers of SIGINT and SIGPIPE, saved once before the first listener installs its own, and put back
/// when the last listener goes, unless someone else has replaced ours meanwhile.
class SignalHandlers {
public:
  static void install(void (*onSigint)(int), void (*onSigpipe)(int)) {
    const std::lock_guard lock(mutex());
    State& state = get();
    if (state.listeners++ == 0) {
      sigaction(SIGINT, nullptr, &state.hostSigint);
      sigaction(SIGPIPE, nullptr, &state.hostSigpipe);
    }
    setHandler(SIGINT, onSigint);
    setHandler(SIGPIPE, onSigpipe);
    state.ours.push_back(onSigint);
    state.ours.push_back(onSigpipe);
  }

  static void release() {
    const std::lock_guard lock(mutex());
    State& state = get();
    if (state.listeners == 0 || --state.listeners > 0) return;
    restoreIfOurs(SIGINT, state.hostSigint, state.ours);
    restoreIfOurs(SIGPIPE, state.hostSigpipe, state.ours);
    state.ours.clear();
  }

private:
  struct State {
    int listeners = 0;
    struct sigaction hostSigint {};
    struct sigaction hostSigpipe {};
    std::vector<void (*)(int)> ours;
  };

  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static State& get() {
    static State state;
    return state;
  }

  static void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }

  static void restoreIfOurs(int signal, const struct sigaction& host, const std::vector<void (*)(int)>& ours) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0) return;
    if (std::ranges::find(ours, current.sa_handler) == ours.end()) return;
    sigaction(signal, &host, nullptr);
  }
};

/// Sleeps until `end` of real time, or until the calling thread is asked to stop.
void pauseInRealTime(std::chrono::steady_clock::time_point end) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_until(lock, os::stopToken(), end, [] { return false; });
}

}  // namespace

bool sendToSocket(int socket, const char* bytes, std::size_t length, os::Clock::TimePoint deadline) {
  while (length > 0) {
    const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (os::waitFor(socket, POLLOUT, deadline) != os::Readiness::Ready) return false;
      continue;
    }
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

ssize_t receiveFromSocket(int socket, char* buffer, std::size_t size, os::Clock::TimePoint deadline) {
  for (;;) {
    if (os::waitFor(socket, POLLIN, deadline) != os::Readiness::Ready) return -1;
    const ssize_t received = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return received;
  }
}

LumoDetectProxyServer::LumoDetectProxyServer(Log log, std::atomic<int>& serverSockFd, int os::Settings::*firstPort,
                                             std::size_t descriptorsPerConnection, void (*onSigint)(int),
                                             void (*onSigpipe)(int))
    : m_log(log),
      m_serverSockFd(serverSockFd),
      m_firstPort(firstPort),
      m_descriptorsPerConnection(descriptorsPerConnection) {
  m_reaperEvent = TamselUtils::EventUtils::CreateEvnt();
  SignalHandlers::install(onSigint, onSigpipe);
}

LumoDetectProxyServer::~LumoDetectProxyServer() {
  {
    const std::lock_guard lock(m_lifecycleMutex);
    if (m_acceptThread) m_acceptThread->stopAndJoin();
    if (m_reaperThread) m_reaperThread->stopAndJoin();
  }
  joinAllClients();
  closeListener();
  SignalHandlers::release();
  TamselUtils::EventUtils::DestroyEvent(m_reaperEvent);
}

void LumoDetectProxyServer::startLumoDetectWorkflow() {
  const std::lock_guard lock(m_lifecycleMutex);
  m_stop = false;
  m_acceptThread = std::make_unique<TamselUtils::NativeThread>();
  m_reaperThread = std::make_unique<TamselUtils::NativeThread>();
  m_reaperThread->createNativeThread(&clientRequestReaperThreadProc, this, &m_reaperThreadHandle);
}

void LumoDetectProxyServer::endLumoDetectWorkflow(bool cancelThreads) {
  const std::lock_guard lock(m_lifecycleMutex);
  m_stop = true;
  TamselUtils::EventUtils::SetEvnt(m_reaperEvent);
  // Both flags end the threads the same way: they are asked to stop, which ends their waits, and joined.
  for (std::unique_ptr<TamselUtils::NativeThread>* holder : {&m_reaperThread, &m_acceptThread}) {
    if (!*holder) continue;
    (*holder)->stopAndJoin();
    holder->reset();
  }
  if (cancelThreads) joinAllClients();
}

void LumoDetectProxyServer::lumoDetectUserContextData(const std::string& prefsXml) {
  m_log.trace("Inside lumoDetectContextData");
  const XmlReader prefs(prefsXml);
  if (!prefs) {
    m_log.warn("Input XML is not valid!!");
    return;
  }
  const std::lock_guard lock(m_settingsMutex);
  prefs.read("/prefs/server-url", m_fallbackUrl);
  m_log.trace("Fallback Url : %s", m_fallbackUrl.c_str());
  prefs.read("/prefs/vantle-url", m_vantleUrl);
  if (!m_vantleUrl.empty()) m_log.trace("Vantle Url : %s", m_vantleUrl.c_str());
  int index = 0;
  for (const std::string& port : prefs.texts("/prefs/ports/port-no")) {
    m_fallbackPorts.push_back(StringUtils::NativeStringToInt(port));
    m_log.trace("Fallback Port %d : %s", index++, port.c_str());
  }
}

std::string LumoDetectProxyServer::fallbackUrl() const {
  const std::lock_guard lock(m_settingsMutex);
  return m_fallbackUrl;
}

std::vector<int> LumoDetectProxyServer::fallbackPorts() const {
  const std::lock_guard lock(m_settingsMutex);
  return m_fallbackPorts;
}

std::string LumoDetectProxyServer::vantleUrl() const {
  const std::lock_guard lock(m_settingsMutex);
  return m_vantleUrl;
}

void LumoDetectProxyServer::stopForGood() {
  const std::lock_guard lock(m_lifecycleMutex);
  shutDownForGood();
  endLumoDetectWorkflow(true);
}

void LumoDetectProxyServer::shutDownForGood() {
  const std::lock_guard lock(m_lifecycleMutex);
  m_stoppedForGood = true;
  beginStop();
}

void LumoDetectProxyServer::beginStop() {
  m_stop = true;
  if (m_closeAt || !isProxyServerRunning()) return;
  shutDownListener(m_serverSockFd);
  m_closeAt = std::chrono::steady_clock::now() + kStopPause;
}

void LumoDetectProxyServer::startListening(std::function<void()> acceptProc) {
  const std::lock_guard lock(m_lifecycleMutex);
  if (m_reaperThread || m_stoppedForGood) return;  // started already, or the context is going
  LumoDetectProxyServer::startLumoDetectWorkflow();
  const int listener = initializeServerSocket();
  m_serverSockFd.store(listener);
  if (listener == -1) return;
  m_acceptThread->start(std::move(acceptProc));
  m_acceptThreadHandle = m_acceptThread->getHandle();
}

void LumoDetectProxyServer::stopListening(bool cancelThreads) {
  const std::lock_guard lock(m_lifecycleMutex);
  beginStop();
  LumoDetectProxyServer::endLumoDetectWorkflow(cancelThreads);
  // The accept thread has ended; the pause keeps the port's old connections from meeting a new listener at once.
  if (m_closeAt) pauseInRealTime(*std::exchange(m_closeAt, std::nullopt));
  closeListener();
}

void LumoDetectProxyServer::applySettings(const std::string& prefsXml, const char* note) {
  const std::lock_guard lock(m_lifecycleMutex);
  LumoDetectProxyServer::lumoDetectUserContextData(prefsXml);
  if (note) m_log.info("%s", note);
  if (isProxyServerRunning()) return;
  m_log.info("ProxyServer is not running. Starting it again");
  endLumoDetectWorkflow(false);
  startLumoDetectWorkflow();
}

void LumoDetectProxyServer::shutDownListener(const std::atomic<int>& serverSockFd) {
  const int listener = serverSockFd.load();
  if (listener != -1) ::shutdown(listener, SHUT_RDWR);
}

void LumoDetectProxyServer::closeListener() {
  const int listener = m_serverSockFd.exchange(-1);
  if (listener != -1) ::close(listener);
}

int LumoDetectProxyServer::initializeServerSocket() {
  os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    m_log.warn("ERROR opening socket");
    return -1;
  }
  const int on = 1;
  // Linux has no per-socket SIGPIPE switch: every send here passes MSG_NOSIGNAL instead.
  for (const int option : {SO_REUSEADDR, SO_KEEPALIVE, SO_DEBUG}) {
    if (setsockopt(socket.get(), SOL_SOCKET, option, &on, sizeof on) != 0) {
      m_log.info("Error setting options %d", errno);
      m_log.info("option setting error");
      break;
    }
  }
  if (setsockopt(socket.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
    m_log.info("Error setting options %d", errno);
    m_log.info("option setting error");
  }

  const std::vector<int> fallbacks = fallbackPorts();
  int port = os::settings().get()->*m_firstPort;
  for (std::size_t next = 0;; ++next) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    m_log.warn("ERROR on binding to port : %d", port);
    if (next == fallbacks.size()) {
      m_log.warn("Not able to bind on to any available port");
      return -1;
    }
    port = fallbacks[next];
  }
  m_log.info("Successfully bind at port: %d", port);
  if (::listen(socket.get(), kBacklog) != 0) {
    m_log.warn("ERROR on listen -> %s", os::describeError(errno).c_str());
    return -1;
  }
  return socket.release();
}

void LumoDetectProxyServer::acceptLoop(const std::function<void(os::Descriptor, ConnectionID)>& handle) {
  const int listener = m_serverSockFd.load();
  while (!m_stop && listener != -1) {
    if (os::waitFor(listener, POLLIN) == os::Readiness::Stopped) return;
    os::Descriptor client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      const int error = errno;
      // A peer that gave up before its turn, or a signal: the listener is sound.
      if (error == EINTR || error == ECONNABORTED || error == EAGAIN) continue;
      if (isPassingAcceptError(error)) {
        if (!os::Clock::sleep(kAcceptRetryPause)) return;
        continue;
      }
      if (!m_stop) {
        m_log.warn("ERROR on accept-> %s. Client socket is not valid. Closing Connection",
                   os::describeError(error).c_str());
      }
      closeListener();
      return;
    }
    handle(std::move(client), m_nextConnectionID++);
  }
}

LumoDetectProxyServer::Ticket LumoDetectProxyServer::admitConnection(const os::Descriptor& client, ConnectionID id) {
  DetectConnectionBudget& budget = DetectConnectionBudget::shared();
  Ticket ticket = budget.admit(client.get(), m_descriptorsPerConnection, [this, id] { stopClient(id); });
  if (!ticket) m_log.warn("%zu connections are served already: closing this one", budget.connections());
  return ticket;
}

bool LumoDetectProxyServer::startClientThread(ConnectionID id, std::function<void()> work) {
  auto holder = std::make_unique<TamselUtils::NativeThread>();
  TamselUtils::NativeThread* thread = holder.get();
  // Kept here until the lock is let go: what the work holds may reach the budget as it goes, which may be waiting
  // for this lock.
  const auto kept = std::make_shared<std::function<void()>>(std::move(work));
  // Queued before it starts, so that a thread that ends at once finds its entry; started under the lock, so that a
  // stop asked for meanwhile reaches the thread.
  std::unique_lock lock(m_queueMutex);
  if (!m_clientThreadQueue.try_emplace(id, QueueEntry{std::move(holder), false}).second) return false;
  if (thread->start([kept] { (*kept)(); })) return true;
  m_clientThreadQueue.erase(id);
  return false;
}

void LumoDetectProxyServer::stopClient(ConnectionID id) {
  const std::lock_guard lock(m_queueMutex);
  if (const auto entry = m_clientThreadQueue.find(id); entry != m_clientThreadQueue.end()) {
    entry->second.thread->requestStop();
  }
}

bool LumoDetectProxyServer::addClientRequestInThreadQueue(std::unique_ptr<TamselUtils::NativeThread> thread,
                                                          ConnectionID id) {
  const std::lock_guard lock(m_queueMutex);
  return m_clientThreadQueue.try_emplace(id, QueueEntry{std::move(thread), false}).second;
}

void LumoDetectProxyServer::markClientRequestToDelete(ConnectionID id) {
  {
    const std::lock_guard lock(m_queueMutex);
    if (const auto entry = m_clientThreadQueue.find(id); entry != m_clientThreadQueue.end()) {
      entry->second.markedForDelete = true;
    }
  }
  TamselUtils::EventUtils::SetEvnt(m_reaperEvent);
}

std::size_t LumoDetectProxyServer::clientThreadCount() const {
  const std::lock_guard lock(m_queueMutex);
  return m_clientThreadQueue.size();
}

void LumoDetectProxyServer::clientRequestReaperThreadProc(void* argument) {
  auto& listener = *static_cast<LumoDetectProxyServer*>(argument);
  if (listener.m_stop) return;
  for (;;) {
    listener.reapMarkedClients();
    const int result = TamselUtils::EventUtils::WaitforEvent(listener.m_reaperEvent, -1);
    if (result == 2 && !os::stopRequested()) listener.m_log.warn("failure in WaitforEvent");
    if (listener.m_stop || os::stopRequested()) return;
  }
}

void LumoDetectProxyServer::reapMarkedClients() {
  std::vector<std::unique_ptr<TamselUtils::NativeThread>> finished;
  {
    const std::lock_guard lock(m_queueMutex);
    for (auto entry = m_clientThreadQueue.begin(); entry != m_clientThreadQueue.end();) {
      if (!entry->second.markedForDelete) {
        ++entry;
        continue;
      }
      finished.push_back(std::move(entry->second.thread));
      entry = m_clientThreadQueue.erase(entry);
    }
  }
  for (const auto& thread : finished) thread->waitForFinish();
}

void LumoDetectProxyServer::joinAllClients() {
  std::map<ConnectionID, QueueEntry> clients;
  {
    const std::lock_guard lock(m_queueMutex);
    clients.swap(m_clientThreadQueue);
  }
  // All are asked first, so that they wind down side by side rather than each behind the one before.
  for (auto& [id, entry] : clients) entry.thread->requestStop();
  for (auto& [id, entry] : clients) entry.thread->stopAndJoin();
}

bool LumoDetectProxyServer::isChannelGuidValid(const std::string& channelGuid) {
  const auto dash = channelGuid.rfind('-');
  return dash == 36;
}

std::string LumoDetectProxyServer::getDomainFromUrl(const std::string& url) {
  std::string domain = url;
  if (const auto slashes = domain.find("//"); slashes != std::string::npos) domain.erase(0, slashes + 2);
  // A query or fragment is no part of the host, even without a path before it.
  if (const auto end = domain.find_first_of("/?#"); end != std::string::npos) domain.erase(end);
  return domain;
}

std::string LumoDetectProxyServer::getHTTPHeaderValue(const std::string& request, const std::string& headerName) {
  const std::string text = StringUtils::ToLower(request);
  // Only at the start of a line: a longer name that ends in the same letters is another header.
  const std::string start = "\r\n" + StringUtils::ToLower(headerName) + ": ";
  const auto found = text.find(start);
  if (found == std::string::npos) return "";
  const auto value = found + start.size();
  const auto end = text.find("\r\n", value);
  if (end == std::string::npos) return "";
  return text.substr(value, end - value);
}
