#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/NativeLibrary.h"
#include "services/TarnbyFramework.h"

/// The one client of the feature-flag framework: makes a framework instance for the signed-in user, turns its flags
/// into the feature-flag XML, stores and broadcasts it, and gates the self-update version on the flags.
///
/// The application context owns the one handler. `TarnbyInitialize` runs under the context's feature-flag lock;
/// `TarnbyCallback` runs on the framework's thread and takes no such lock. `m_mutex` guards the handle and the loaded
/// framework; it is never held across a framework call that may call back, nor across a send.
class TarnbyDataHandler {
public:
  TarnbyDataHandler();
  ~TarnbyDataHandler();
  TarnbyDataHandler(const TarnbyDataHandler&) = delete;
  TarnbyDataHandler& operator=(const TarnbyDataHandler&) = delete;

  /// Makes the framework instance anew. True: the caller goes on at once; false: it waits for the callback.
  bool TarnbyInitialize();
  /// Destroys the framework instance, which ends the framework's callback thread, and makes no other: one that an
  /// initialisation under way brings back is destroyed at once, and no callback acts from now on. Teardown calls it
  /// first.
  void stopThreads();

  static void TarnbyCallback(TarnbyServiceHandler* handle, TarnbyEventType event);
  static void fetchAndDispatchTarnbyDataToPanels(TarnbyServiceHandler* handle);
  /// Logs the data; broadcasts it as "TarnbyData" only when `broadcast` is set.
  static void dispatchTarnbyData(const std::string& xml, bool broadcast);
  static void doCleanUp(TarnbyServiceHandler* handle, Feature* features, int count, bool destroy);
  /// The highest version of the channel's list-style flags whose OS range holds the running OS.
  static bool checkFeatureList(const std::string& releaseName, const std::string& featureXml);
  /// The version that the framework gives as one named flag of the channel.
  static bool checkFeature(TarnbyServiceHandler* handle, const std::string& releaseName, const std::string& feature,
                           bool destroy);

  /// Set by the caller waiting for the callback, for the whole of its wait.
  static inline std::atomic<bool> isWaitingForTarnbyResponse = false;

  static constexpr const char* kErrorXml = "<TarnbyData><data>error</data></TarnbyData>";

private:
  /// The framework's entry points, resolved once; all null when the framework cannot be loaded.
  struct Framework {
    TamselUtils::NativeLibrary library;
    TarnbySetProxyCredentialFn setProxyCredential = nullptr;
    TarnbyInitFn init = nullptr;
    TarnbyGetFeaturesFn getFeatures = nullptr;
    TarnbyReleaseFeaturesFn releaseFeatures = nullptr;
    TarnbyIsFeatureEnabledFn isFeatureEnabled = nullptr;
    TarnbyDestroyFn destroy = nullptr;
    bool complete() const;
  };

  /// The context's handler, or null.
  static TarnbyDataHandler* owner();
  /// The framework of the context's handler, loaded on first use; null when it is missing or lacks an entry point.
  static Framework* framework();
  /// Runs the four gating checks in order; true at the first that finds a version. `which` names it.
  static bool gate(TarnbyServiceHandler* handle, bool destroy, int* which);
  /// Destroys the held framework instance, if any, joining its callback thread; never under `m_mutex`.
  void destroyHeldHandle();
  /// Whether teardown has stopped the handler.
  bool stopped();
  /// Forgets the held handle when it is `handle`; true when it was.
  bool forgetHandle(TarnbyServiceHandler* handle);

  std::string m_pairKey = "bromLocale";
  std::string m_pairValue;
  TarnbyCustomPair m_pair{};
  TarnbyCustomPairs m_customPairs{};

  std::mutex m_mutex;
  TarnbyServiceHandler* m_handle = nullptr;  // owned; destroyed with the framework's TarnbyDestroy
  std::unique_ptr<Framework> m_framework;    // loaded once; kept until the handler goes
  bool m_frameworkTried = false;
  bool m_stopped = false;
};
