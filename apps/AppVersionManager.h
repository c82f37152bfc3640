#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/threads/NativeThread.h"

/// Tells the web UI which versions are installed: the container, the Apps panel and the helper components that
/// show theirs. One worker gathers them from the two product-install-manager libraries and sends one
/// "ApplicationVersion" message; each report gathers everything afresh.
///
/// Any thread may call it. `m_mutex` is held over the join of the previous worker, the start of the next and, for
/// a synchronous call, the wait for it, so reports never overlap. The worker takes no lock of this class.
class AppVersionManager {
public:
  AppVersionManager() = default;
  ~AppVersionManager();
  AppVersionManager(const AppVersionManager&) = delete;
  AppVersionManager& operator=(const AppVersionManager&) = delete;

  /// Waits for the previous report, starts a new one and, unless `async`, waits until it has been sent.
  void sendApplicationInfo(bool async);
  /// Stops and joins the worker; no report starts afterwards. Teardown calls it before anything is deleted.
  void stopThreads();

  /// The worker: gathers the versions and sends them.
  static void _sendApplicationInfoFn(void* manager);
  /// The version of one package as the second library knows it in `folder`; false, with a log line, when it
  /// cannot be had.
  static bool _getAppVersionFromMarl(const std::string& packageName, const std::string& folder, std::string& version);

private:
  std::mutex m_mutex;
  TamselUtils::NativeThread m_worker;
  std::atomic<bool> m_stopped = false;
};
