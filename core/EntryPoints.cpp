// The functions through which the host drives the library. No exception leaves them.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "include/hearthcore.h"
#include "os/Settings.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeThread.h"

namespace {

constexpr Log kLog{"zetExternal"};

/// The host's calls of `processMessage` under way, and whether finalize has shut them out. Finalize frees the
/// context only once the last of them has returned.
struct Calls {
  std::mutex mutex;  // guards the fields below; never held while a message is handled
  std::condition_variable ended;
  int underWay = 0;
  bool shut = true;       // until an initialize has built the library
  std::stop_source stop;  // asked by finalize: the waits of the calls under way end
};

Calls gCalls;

// Held by initialize and finalize for their whole run: neither meets the other's half-built or half-freed library.
std::mutex gStartOrStop;
bool gRunning = false;  // guarded by gStartOrStop: from an initialize that answered 0 until finalize

/// Passes the request of one stop on to another.
struct StopRelay {
  std::stop_source* target;
  void operator()() const { target->request_stop(); }
};

/// One `processMessage` call, counted while it lives. False when the library is not running: the call must then
/// touch nothing. Its waits end when finalize asks, and, on a thread of the library, also when that thread's owner
/// does.
class HostCall {
public:
  HostCall() {
    const std::lock_guard lock(gCalls.mutex);
    if (gCalls.shut || !ApplicationContext::InstanceExists()) return;
    ++gCalls.underWay;
    m_counted = true;
    const std::stop_token outer = os::stopToken();
    if (!outer.stop_possible()) {
      m_scope.emplace(gCalls.stop.get_token());
      return;
    }
    m_both = std::stop_source();
    m_fromFinalize.emplace(gCalls.stop.get_token(), StopRelay{&m_both});
    m_fromOwner.emplace(outer, StopRelay{&m_both});
    m_scope.emplace(m_both.get_token());
  }
  ~HostCall() {
    if (!m_counted) return;
    m_scope.reset();
    const std::lock_guard lock(gCalls.mutex);
    if (--gCalls.underWay == 0) gCalls.ended.notify_all();
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  explicit operator bool() const { return m_counted; }

private:
  bool m_counted = false;
  std::stop_source m_both{std::nostopstate};
  std::optional<std::stop_callback<StopRelay>> m_fromFinalize;
  std::optional<std::stop_callback<StopRelay>> m_fromOwner;
  std::optional<os::StopScope> m_scope;
};

/// Shuts the calls that arrive from now on out, and returns what stops the calls under way.
std::stop_source shutOut() {
  const std::lock_guard lock(gCalls.mutex);
  gCalls.shut = true;
  return gCalls.stop;
}

/// Asks every thread of the library to stop, and has those started until the end of the scope begin stopped.
struct ThreadStopsForTeardown {
  ThreadStopsForTeardown() { TamselUtils::NativeThread::stopAll(); }
  ~ThreadStopsForTeardown() { TamselUtils::NativeThread::allowStarts(); }
  ThreadStopsForTeardown(const ThreadStopsForTeardown&) = delete;
  ThreadStopsForTeardown& operator=(const ThreadStopsForTeardown&) = delete;
};

}  // namespace

extern "C" {

uint64_t timeBwAccessTokenRefresh = 30000;
uint64_t timeBwTwoPanelRefreshMessages = 1800000;
uint64_t timeBwTwoContextFetchRefresh = 86220000;
uint64_t timeBwTwoRefreshIntervals = 86400000;
uint64_t minTimeBwTwoSelfUpdateTriggerRequests = 300;
uint64_t peroidicRetryableInterval = 10;
uint64_t loadTollanTimeout = 90000;

int initialize(const char* commandLineXml, InitializationStructure* host) try {
  // A null argument is answered 0 as well: hosts rely on it.
  if (!commandLineXml || !host) return 0;
  // A thread inside a call of the library to the host may be one that finalize waits for.
  if (ExternalGatewayBase::callingTheHost()) {
    kLog.error("initialize refused: called from inside a call of the library to the host");
    return -1;
  }
  // A refused start changes nothing of the running library, its log function included.
  const std::unique_lock one(gStartOrStop, std::try_to_lock);
  if (!one.owns_lock()) {
    kLog.error("initialize refused: the library is being started or finalized");
    return -1;
  }
  if (gRunning) {
    kLog.error("initialize refused: the library is running already");
    return -1;
  }
  {
    const std::lock_guard lock(gCalls.mutex);
    if (gCalls.underWay > 0) {
      kLog.error("initialize called while calls of an earlier run are under way");
      return -1;
    }
  }
  // Written only when it changes: a host's thread may be logging through it already.
  if (kLogMessageFnPtr != host->logMessageFn) {
    kLogMessageFnPtr = host->logMessageFn;
    TamselUtils::SetLogger(host->logMessageFn, nullptr);
  }
  std::string arguments(commandLineXml);
  // Each start reads the settings afresh: a host that unloads and loads us again may have changed them.
  os::reloadSettings();
  ApplicationContext::Open();
  ApplicationContext* context = ApplicationContext::GetInstance();
  ExternalGateway* gateway = context->getExternalGateway();
  gateway->initialize(arguments);
  const bool registered = gateway->registerHost(host);
  {
    // Only now are the host's calls let in: the gateway has its identity and the host's functions.
    const std::lock_guard lock(gCalls.mutex);
    gCalls.shut = false;
    gCalls.stop = std::stop_source();
  }
  if (!registered) {
    kLog.error("Host registration failed.");
    return -1;
  }
  gRunning = true;
  kLog.trace("intialization complete");
  return 0;
} catch (...) {
  return -1;
}

const char* processMessage(const MessageStruct* message, FreeReplyFn* freeOut) try {
  kLog.trace("begin processMessage");
  const HostCall call;
  if (!call) {
    if (freeOut) *freeOut = nullptr;
    return "";
  }
  return ApplicationContext::GetInstance()->getExternalGateway()->processMessageFromOutside(message, freeOut);
} catch (...) {
  if (freeOut) *freeOut = nullptr;
  return nullptr;
}

int finalize(void) try {
  kLog.trace("finalize...");
  if (ExternalGatewayBase::callingTheHost()) {
    // This thread goes back into the library once the host returns: nothing it runs on may be freed.
    kLog.error("finalize refused: called from inside a call of the library to the host");
    return HEARTHCORE_FINALIZE_REFUSED;
  }
  // One finalize at a time: another must not meet the context while this one frees it.
  const std::lock_guard one(gStartOrStop);
  gRunning = false;
  std::stop_source stop = shutOut();
  ApplicationContext::Close();
  // No call can begin now, so the instance stays until this thread destroys it.
  if (ApplicationContext::InstanceExists()) {
    ApplicationContext* context = ApplicationContext::GetInstance();
    context->m_finalizing = true;
    context->getExternalGateway()->stopSending();
  }
  // The library's own threads first: a call under way may wait for a lock that one of them holds across a wait of its
  // own, or join one.
  const ThreadStopsForTeardown threadsStopped;
  stop.request_stop();
  {
    std::unique_lock lock(gCalls.mutex);
    gCalls.ended.wait(lock, [] { return gCalls.underWay == 0; });
  }
  ApplicationContext::DestroyInstance();
  return 0;
} catch (...) {
  return 0;
}

int processCommandLine(const char* /*commandLineXml*/) {
  return 0;
}

}  // extern "C"
