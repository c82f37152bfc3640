#include "platform/threads/NativeThread.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "os/Immortal.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"

namespace TamselUtils {

/// Shared by the thread and by whoever holds or joins it. The last of them detaches a thread that nobody joined.
struct NativeThreadData {
  ~NativeThreadData() {
    if (thread.joinable()) thread.detach();
  }

  int join() {
    if (pthread_equal(handle, pthread_self()) && running) return EDEADLK;
    const std::lock_guard lock(joinMutex);
    if (thread.joinable()) thread.join();
    return 0;
  }

  std::stop_source stop;
  std::atomic<bool> running = true;
  pthread_t handle{};    // written before the record is published
  std::mutex joinMutex;  // guards `thread` from then on
  std::thread thread;
};

namespace {

constexpr Log kLog = Log::utility("NativeThread");

/// The threads whose function is running, so that `stopAll` reaches them. A thread is in it from before it starts
/// until its function has returned; its record outlives that, held by the thread itself.
struct RunningThreads {
  std::mutex mutex;  // guards the fields below; never held across a wait
  std::unordered_set<NativeThreadData*> threads;
  std::atomic<bool> stopping = false;  // written under the mutex; read without it by every log line

  void add(NativeThreadData* data) {
    const std::lock_guard lock(mutex);
    threads.insert(data);
    if (stopping) data->stop.request_stop();
  }
  void remove(NativeThreadData* data) {
    const std::lock_guard lock(mutex);
    threads.erase(data);
  }
};

// Never destroyed: a detached thread may still end while the process exits.
RunningThreads& runningThreads() {
  static os::Immortal<RunningThreads> running;
  return *running;
}

void threadProcHandlerMac(const std::shared_ptr<NativeThreadData>& data, const std::function<void()>& function) {
  const os::StopScope scope(data->stop.get_token());
  try {
    function();
  } catch (const std::exception& exception) {
    // The process is the host's, and not ours to end.
    kLog.fatal("A thread ended with an exception: %s", exception.what());
  }
  data->running = false;
  runningThreads().remove(data.get());
}

}  // namespace

NativeThread::~NativeThread() = default;

bool NativeThread::start(std::function<void()> function) {
  if (!function) return false;
  const auto data = std::make_shared<NativeThreadData>();
  runningThreads().add(data.get());
  // Under the lock, so that the new thread finds itself here from its first instruction.
  return m_thread.with([&](auto& held) {
    try {
      data->thread = std::thread(threadProcHandlerMac, data, std::move(function));
    } catch (const std::system_error&) {
      runningThreads().remove(data.get());
      return false;
    }
    data->handle = data->thread.native_handle();
    if (m_detached) data->thread.detach();
    held = data;
    return true;
  });
}

bool NativeThread::createNativeThread(Function function, void* argument, pthread_t* handle) {
  if (!function || !start([=] { function(argument); })) return false;
  if (handle) *handle = getHandle();
  return true;
}

void NativeThread::requestStop() {
  if (const auto data = m_thread.get()) data->stop.request_stop();
}

void NativeThread::stopAndJoin() {
  requestStop();
  waitForFinish();
}

bool NativeThread::waitForFinish(int* error, bool cancel) {
  if (cancel) return suspendNativeThread();
  const auto data = m_thread.get();
  if (!data) return false;

  const int result = m_detached ? EINVAL : data->join();
  if (error) *error = result;
  if (result != 0) return false;
  m_thread.with([&](auto& held) {
    if (held == data) held.reset();
  });
  return true;
}

bool NativeThread::suspendNativeThread(int* /*unused*/) {
  const auto data = m_thread.exchange(nullptr);
  if (data) data->stop.request_stop();
  return data != nullptr;
}

void NativeThread::stopAll() {
  // The stops are asked with the lock let go: a stop's callbacks may start a thread or stop one.
  std::vector<std::stop_source> stops;
  {
    RunningThreads& running = runningThreads();
    const std::lock_guard lock(running.mutex);
    running.stopping = true;
    stops.reserve(running.threads.size());
    for (const NativeThreadData* data : running.threads) stops.push_back(data->stop);
  }
  for (std::stop_source& stop : stops) stop.request_stop();
}

void NativeThread::allowStarts() {
  RunningThreads& running = runningThreads();
  const std::lock_guard lock(running.mutex);
  running.stopping = false;
}

bool NativeThread::stoppingAll() {
  return runningThreads().stopping;
}

pthread_t NativeThread::getHandle() const {
  const auto data = m_thread.get();
  return data ? data->handle : pthread_t{};
}

bool NativeThread::isRunning() const {
  const auto data = m_thread.get();
  return data && data->running;
}

bool NativeThread::isCurrentThread() const {
  const auto data = m_thread.get();
  return data && data->running && pthread_equal(data->handle, pthread_self());
}

}  // namespace TamselUtils
