#pragma once

#include <pthread.h>

#include <functional>
#include <memory>

#include "platform/threads/Guarded.h"

namespace TamselUtils {

struct NativeThreadData;

/// Holds the thread that it last started. Any thread may call it, and several may wait for the end at once.
///
/// A thread is never cancelled by force. It is asked to stop, which ends its present and future waits (os/Stop.h).
/// The destructor only lets go of the thread: an owner calls `stopAndJoin` first.
class NativeThread {
public:
  using Function = void (*)(void*);

  explicit NativeThread(bool detached = false) : m_detached(detached) {}
  ~NativeThread();
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  /// False for an empty function, or when the system refuses. Lets go of an earlier thread: join that first.
  bool start(std::function<void()> function);
  bool createNativeThread(Function function, void* argument, pthread_t* handle = nullptr);

  /// Asks the thread to stop, and keeps it for a join.
  void requestStop();
  /// Does nothing without a thread. On the thread itself it only asks for the stop.
  void stopAndJoin();

  /// Joins the thread, storing the system's result in `error`; with `cancel`, acts as `suspendNativeThread`.
  /// False without a thread.
  bool waitForFinish(int* error = nullptr, bool cancel = false);
  /// Asks the thread to stop and lets go of it, without waiting. False without a thread.
  bool suspendNativeThread(int* unused = nullptr);

  /// Asks every thread started here whose function is still running to stop, and has each thread started from now
  /// on begin with its stop asked, until `allowStarts`. For a library that is going away: a thread that holds a lock
  /// across a wait of its own lets go of it at once, so that whoever waits for that lock can end.
  static void stopAll();
  /// Threads start as before again.
  static void allowStarts();
  /// Whether a `stopAll` holds, until `allowStarts`: the library is going away, on every thread.
  static bool stoppingAll();

  /// Zero without a thread.
  pthread_t getHandle() const;
  /// Whether there is a thread whose function has not returned yet.
  bool isRunning() const;
  bool isCurrentThread() const;

private:
  const bool m_detached;
  Guarded<std::shared_ptr<NativeThreadData>> m_thread;
};

}  // namespace TamselUtils
