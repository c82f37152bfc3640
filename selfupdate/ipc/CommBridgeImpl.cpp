#include "selfupdate/ipc/CommBridgeImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "os/Clock.h"
#include "os/Stop.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"

using CommunicationBridge::CBPacket;

namespace {

constexpr Log kLog = Log::utility("CommBridge");

constexpr auto kPeerAttemptInterval = 500ms;
constexpr unsigned int kPeerAttemptMs = 500;
constexpr auto kHeaderPause = 5ms;
constexpr auto kTextPause = 1ms;
constexpr auto kWriteRetryPause = 10ms;
constexpr int kMaxWriteTries = 3000;
// Empty reads allowed before the first packet (about 5 s for the peer to open its writing end); from the first
// header on, the count stands at the limit, so the next empty read ends the connection.
constexpr int kEmptyReadLimit = 1000;

constexpr const char* kClosedText = "Pipe is closed on other end or is invalid";
constexpr const char* kReadErrorText = "Error in reading data from the pipe";
constexpr const char* kWriteErrorText = "Error in sending the data to the pipe";

// The clean-up hook: the FIFOs stay, so that a later bridge with the same name reuses them.
void clean_up_named_pipes(const std::string& /*pathOrName*/) {}

// Only a FIFO of our own (or root's) that nobody else may open is trusted: anything else at the path could be read,
// or written, by someone else.
bool isTrustedFifo(const struct stat& info) {
  return S_ISFIFO(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0) &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

CBPacket errorPacket(const std::string& text) {
  CBPacket packet;
  packet.type = CommunicationBridge::kErrorPacket;
  packet.id = CommunicationBridge::kPacketId;
  packet.dataSize = static_cast<std::uint32_t>(text.size() + 1);
  packet.data = text;
  return packet;
}

}  // namespace

CommBridgeImpl::CommBridgeImpl(std::stop_token ownerStop)
    : m_ownerStop(std::move(ownerStop)), m_lockName("edt.CB.PipeDataTransfer" + StringUtils::GUIDString()) {}

CommBridgeImpl::~CommBridgeImpl() {
  // An owner closes the bridge first; one that did not must not leave a listener behind that reads this object.
  if (m_listener.getHandle() != pthread_t{}) closeBridge();
}

int CommBridgeImpl::initCommBridge(CommunicationBridge::PipeContext context, const std::string& name, bool waitForPeer,
                                   unsigned int timeoutMs, PacketCallback callback, void* callbackArgument) {
  kLog.trace("Inside initCommBridge, creating pipe %s", name.c_str());
  std::unique_lock lock(m_lock);
  if (callback) {
    const std::lock_guard state(m_stateLock);
    m_callback = callback;
    m_callbackArgument = callbackArgument;
  }
  if (m_pipesOpen) {
    kLog.info("Pipe already initialized.");
    return 5;
  }
  if (name.empty()) {
    kLog.warn("Pipe name is empty.");
    return -7;
  }
  if (context < CommunicationBridge::PIPE_CONTEXT_CLIENT || context > CommunicationBridge::PIPE_CONTEXT_SERVER_ALT) {
    kLog.warn("Pipe context is invalid with value %i", static_cast<int>(context));
    return -7;
  }

  // A listener that ended by itself is joined before its descriptors go.
  m_listener.waitForFinish();
  closePipes();

  std::string base;
  if (!TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, base) ||
      !TamselUtils::FileUtils::AppendPath(base, name)) {
    kLog.error("Could not resolve the temporary folder for pipe %s", name.c_str());
    return -6;
  }
  m_pipePathBase = base;
  const bool readsIn = context <= CommunicationBridge::PIPE_CONTEXT_CLIENT_ALT;
  const std::string readPath = base + (readsIn ? "_IN" : "_OUT");
  const std::string writePath = base + (readsIn ? "_OUT" : "_IN");

  const auto fail = [&](int status) {
    closePipes();
    clean_up_named_pipes(name);
    return status;
  };
  if (!makeFifo(writePath, "write") || !makeFifo(readPath, "read")) return fail(-6);

  os::Descriptor readPipe(::open(readPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  kLog.trace("Opening read pipe returned status %i", readPipe.get());
  if (!readPipe || !isTrusted(readPipe.get())) {
    kLog.error("Opening read pipe failed with return code %i, errno = %i", readPipe.get(), errno);
    return fail(-6);
  }

  const unsigned int attempts = waitForPeer ? timeoutMs / kPeerAttemptMs : 1;
  os::Descriptor writePipe;
  for (unsigned int attempt = 0; attempt < attempts && !writePipe; ++attempt) {
    writePipe.reset(::open(writePath.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!writePipe && errno != ENXIO) {
      kLog.error("Opening write pipe failed with errno %i", errno);
      return fail(-6);
    }
    if (m_ownerStop.stop_requested() || !os::Clock::sleep(kPeerAttemptInterval)) break;
  }
  kLog.trace("Opening write pipe returned status %i", writePipe.get());
  if (!writePipe) {
    kLog.error("Opening write pipe failed. Errno couldn't be determined.");
    return fail(4);
  }
  if (!isTrusted(writePipe.get())) {
    kLog.error("Opening write pipe failed with errno %i", EPERM);
    return fail(-6);
  }

  const int listenerPipe = readPipe.get();
  {
    const std::lock_guard state(m_stateLock);
    m_readPipe = std::move(readPipe);
    m_writePipe = std::move(writePipe);
  }
  m_pipesOpen = true;
  m_queue.clearQueue();
  (void)std::signal(SIGPIPE, SIG_IGN);  // a write to a departed reader then fails instead of ending the process
  m_running = true;
  if (!m_listener.start([this, listenerPipe] { listen(listenerPipe); })) {
    kLog.error("Creating new thread for read pipe failed with status %i.", -1);
    m_running = false;
    lock.unlock();
    closeBridge();
    return -6;
  }
  return 0;
}

bool CommBridgeImpl::makeFifo(const std::string& path, const char* which) {
  const int made = ::mkfifo(path.c_str(), 0600);
  if (made == 0) {
    ::chmod(path.c_str(), 0600);  // whatever the file-creation mask
    return true;
  }
  const int error = errno;
  const bool write = which[0] == 'w';
  if (error == EEXIST) {
    // An existing file is checked once opened; only a FIFO of our own or root's is used.
    kLog.info("%s pipe already exists.", write ? "Write" : "Read");
    return true;
  }
  const int access = ::access(path.c_str(), F_OK);
  // The two lines have always been worded apart.
  if (write) {
    kLog.error("Creating write pipe failed with access code %i and mkfifo code %i, errno = %i", access, made, error);
  } else {
    kLog.error("Creating read pipe failed with access code %i & mkfifo code %i, errno = %i", access, made, error);
  }
  return false;
}

bool CommBridgeImpl::isTrusted(int pipe) {
  struct stat info {};
  if (::fstat(pipe, &info) == 0 && isTrustedFifo(info)) return true;
  kLog.error("The pipe is not a FIFO of this user's alone; it is not used");
  return false;
}

int CommBridgeImpl::CBWritePacket(const CBPacket& packet) {
  const std::lock_guard lock(m_lock);
  if (!m_pipesOpen) {
    kLog.warn("Pipe %i not initialized, aborting write.", -1);
    return -4;
  }
  const std::size_t dataSize = packet.data.size() + 1;
  if (dataSize > CommunicationBridge::kMaxDataSize) {
    kLog.warn("Data size %i is larger than max buffer size, aborting write.", static_cast<int>(dataSize));
    return 2;
  }

  std::unique_lock state(m_stateLock);
  const int writePipe = m_writePipe.get();
  if (writePipe < 0) {
    kLog.warn("Out pipe handle is invalid, aborting write.");
    return -1;
  }
  const std::array<std::uint32_t, 3> header{packet.type, packet.id, static_cast<std::uint32_t>(dataSize)};
  int result = writeAll(writePipe, reinterpret_cast<const char*>(header.data()), CommunicationBridge::kHeaderSize);
  if (result != 0) {
    kLog.warn("Writing info packet to pipe failed with error code %i", result);
    if (result == 3) return 3;
    failWrite(state);
    return -1;
  }
  result = writeAll(writePipe, packet.data.c_str(), dataSize);  // with the terminating NUL
  if (result != 0) {
    kLog.warn("Writing data packet to pipe failed with error code %i", result);
    failWrite(state);
    return -1;
  }
  return 0;
}

void CommBridgeImpl::failWrite(std::unique_lock<std::mutex>& state) {
  // Queued before the pipes close, so that a reader finds the packet before it finds the bridge disconnected.
  m_queue.push(errorPacket(kWriteErrorText));
  closePipesLocked();
  state.unlock();
  notify();
}

int CommBridgeImpl::writeAll(int writePipe, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  for (int tries = 0;;) {
    const ssize_t result = ::write(writePipe, bytes + written, length - written);
    if (result < 0 && errno != EAGAIN && errno != EINTR) {
      kLog.warn("Aborting write on pipe %i , errno: %i", writePipe, errno);
      return -1;
    }
    if (result == 0) {
      kLog.warn("Aborting write on pipe %i , pipe closed on other end.", writePipe);
      return -1;
    }
    if (result > 0) written += static_cast<std::size_t>(result);
    if (written == length) return 0;
    if (++tries >= kMaxWriteTries) {
      kLog.warn("Aborting write on pipe %i , max tries exceeded", writePipe);
      return 3;
    }
    if (m_ownerStop.stop_requested() || !os::Clock::sleep(kWriteRetryPause)) {
      kLog.warn("Aborting write on pipe %i , the bridge is stopping", writePipe);
      return 3;
    }
  }
}

int CommBridgeImpl::CBReadPacket(CBPacket& packet) {
  // The flag is read first: a packet queued just before the pipes closed is then still found below.
  const bool open = m_pipesOpen;
  if (m_queue.pop(packet)) return 0;
  if (!open) return -4;
  packet = CBPacket{};
  return 1;
}

int CommBridgeImpl::closeBridge() {
  kLog.trace("Inside closeBridge");
  m_running = false;
  m_listener.requestStop();  // ends the listener's wait for data
  int status = 0;
  int error = 0;
  if (!m_listener.waitForFinish(&error)) {
    kLog.warn("pthread_join failed with return code %i", error == 0 ? ESRCH : error);
    status = -3;
  }
  closePipes();
  clean_up_named_pipes(m_pipePathBase);
  kLog.trace("All pipes closed properly");
  return status;
}

bool CommBridgeImpl::closePipes() {
  const std::lock_guard state(m_stateLock);
  closePipesLocked();
  return true;
}

void CommBridgeImpl::closePipesLocked() {
  m_pipesOpen = false;
  if (m_writePipe) {
    kLog.trace("Closing outPipe %i", m_writePipe.get());
    m_writePipe.reset();
  }
  if (m_readPipe && (m_listener.isCurrentThread() || !m_listener.isRunning())) {
    kLog.trace("Closing inPipe %i", m_readPipe.get());
    m_readPipe.reset();
  } else if (m_readPipe) {
    m_listener.requestStop();
  }
}

void CommBridgeImpl::insertErrorPacket(const std::string& text) {
  m_queue.push(errorPacket(text));
  notify();
}

bool CommBridgeImpl::pushPacket(const CBPacket& packet) {
  const bool queued = m_queue.push(packet);
  notify();
  return queued;
}

void CommBridgeImpl::notify() {
  PacketCallback callback = nullptr;
  void* argument = nullptr;
  {
    const std::lock_guard state(m_stateLock);
    callback = m_callback;
    argument = m_callbackArgument;
  }
  if (callback) callback(argument);
}

void CommBridgeImpl::listen(int readPipe) {
  int emptyReads = 0;
  while (m_running && m_pipesOpen) {
    if (m_queue.size() >= kQueueLimit) {
      if (!os::Clock::sleep(kHeaderPause)) return;
      continue;
    }
    CBPacket packet;
    ReadResult result = readHeader(readPipe, packet, emptyReads);
    if (result == ReadResult::Complete) result = readText(readPipe, packet);
    if (result == ReadResult::Stopped || !m_running || !m_pipesOpen) return;  // this side closed: nothing to queue
    if (result == ReadResult::Complete) {
      pushPacket(packet);
      continue;
    }
    if (result == ReadResult::Closed) kLog.info("Pipe %i is closed on other end or is invalid", readPipe);
    // Queued before the pipes close, so that a reader finds the packet before it finds the bridge disconnected.
    m_queue.push(errorPacket(result == ReadResult::Closed ? kClosedText : kReadErrorText));
    closePipes();
    notify();
    return;
  }
}

CommBridgeImpl::ReadResult CommBridgeImpl::readHeader(int readPipe, CBPacket& packet, int& emptyReads) {
  std::array<std::uint32_t, 3> header{};
  for (;;) {
    if (!os::Clock::sleep(kHeaderPause)) return ReadResult::Stopped;
    const ssize_t result = ::read(readPipe, header.data(), CommunicationBridge::kHeaderSize);
    if (result == static_cast<ssize_t>(CommunicationBridge::kHeaderSize)) {
      if (header[2] > CommunicationBridge::kMaxDataSize) return ReadResult::Closed;
      emptyReads = kEmptyReadLimit;
      packet.type = header[0];
      packet.id = header[1];
      packet.dataSize = header[2];
      return ReadResult::Complete;
    }
    if (result == 0) {
      // No writer has the pipe open.
      if (emptyReads >= kEmptyReadLimit) return ReadResult::Closed;
      ++emptyReads;
      continue;
    }
    if (result > 0) return ReadResult::Closed;  // a header cut short
    if (errno == EAGAIN) {
      // A writer is there but quiet: sleep until it writes, goes, or this side stops the listener.
      if (os::waitFor(readPipe, POLLIN) != os::Readiness::Ready) return ReadResult::Stopped;
      continue;
    }
    if (errno == EINTR) continue;
    kLog.warn("Error in reading packet info from the pipe %i, errno = %i", readPipe, errno);
    return ReadResult::Failed;
  }
}

CommBridgeImpl::ReadResult CommBridgeImpl::readText(int readPipe, CBPacket& packet) {
  if (packet.dataSize == 0) return ReadResult::Closed;
  std::vector<char> buffer(packet.dataSize);
  std::size_t received = 0;
  while (received < buffer.size()) {
    const ssize_t result = ::read(readPipe, buffer.data() + received, buffer.size() - received);
    if (result == 0) return ReadResult::Closed;
    if (result < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        kLog.warn("Error in reading packet buffer from the pipe %i, errno = %i", readPipe, errno);
        return ReadResult::Failed;
      }
      if (os::waitFor(readPipe, POLLIN) != os::Readiness::Ready) return ReadResult::Stopped;
      continue;
    }
    received += static_cast<std::size_t>(result);
    if (received < buffer.size() && !os::Clock::sleep(kTextPause)) return ReadResult::Stopped;
  }
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  packet.data.assign(buffer.begin(), end);
  packet.dataSize = static_cast<std::uint32_t>(packet.data.size() + 1);
  return ReadResult::Complete;
}
