#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "include/hearthcore_log.h"
#include "platform/threads/NativeLibrary.h"

namespace norvu {

/// The one door to the product-install-manager library, which knows the installed products and launches them.
/// Each operation sends one XML request to one entry point and turns its status into a result.
///
/// One instance per process. Any thread may call the operations; the library itself decides whether it takes
/// concurrent calls. `getInstance` and `freeInstance` share one lock, and `freeInstance` waits until every holder
/// of the instance has let it go (`Instance`), so the library is never unloaded under a running call. Every entry
/// point is called through the calling thread's foreign-call gate, so that its owner may leave it inside the call.
class CrailInterfaceHelper : public TamselUtils::NativeLibrary {
public:
  /// Install scope of the install-status query.
  enum eUsers : int { kSameUser = 0, kAllUsers = 1 };

  // Status codes. Everything else non-zero is the library's own error.
  static constexpr int kSuccess = 0;
  static constexpr int kBufferTooSmall = 138;
  static constexpr int kNotAvailable = 101;  // not loaded, or the entry point is missing

  /// Keeps the instance alive, and loaded, for as long as it is held.
  class Instance {
  public:
    CrailInterfaceHelper* operator->() const { return m_helper; }
    CrailInterfaceHelper& operator*() const { return *m_helper; }

  private:
    friend class CrailInterfaceHelper;
    Instance(CrailInterfaceHelper* helper, std::shared_lock<std::shared_mutex> hold)
        : m_helper(helper), m_hold(std::move(hold)) {}
    CrailInterfaceHelper* m_helper;
    std::shared_lock<std::shared_mutex> m_hold;
  };

  /// The instance; the first call creates it and looks for the library, in `folder` when it is not empty.
  static Instance getInstance(const std::string& folder);
  /// Unloads the library and drops the instance once nobody holds it; the next `getInstance` looks again. Never
  /// call it while holding an `Instance`.
  static void freeInstance();
  /// The same, at once: while a call is still inside the library, the library stays loaded and false is returned.
  /// For teardown, which leaves such a call to end on its own.
  static bool freeInstanceUnlessBusy();

  ~CrailInterfaceHelper();
  CrailInterfaceHelper(const CrailInterfaceHelper&) = delete;
  CrailInterfaceHelper& operator=(const CrailInterfaceHelper&) = delete;

  /// Hands the library a log function of the host's shape, or, when it takes none, `context`.
  int setCrailLogger(LogMessageFn logFunction, void* context);
  bool isProductInstalledInLanguage(const std::string& sapCode, const std::string& version, const std::string& platform,
                                    const std::string& language, const eUsers& scope);
  /// 0 when the product was started.
  int launchApp(const std::string& sapCode, const std::string& version, const std::string& platform,
                bool sameUserContext, const std::vector<std::string>& arguments);
  std::vector<std::string> versionsInstalledInLanguage(const std::string& sapCode, const std::string& platform,
                                                       const std::string& language);
  int getRefCount(const std::string& sapCode, const std::string& version, const std::string& platform);
  std::string getParentProductsInfo(const std::string& sapCode, const std::string& version,
                                    const std::string& platform);
  /// True also when the library has no such entry point.
  bool areUpdatesEnabled();
  bool hasAppBeenMoved(const std::string& sapCode, const std::string& version, const std::string& platform);
  /// The installed-products document into `out`; `out` is untouched unless the result is 0.
  int getAllInstalledProductsInfo(std::string& out);

private:
  explicit CrailInterfaceHelper(const std::string& folder);
  /// The reference information of a product; false, with a log line, when it cannot be had.
  bool queryReferenceInfo(const std::string& sapCode, const std::string& version, const std::string& platform,
                          std::string& text, int& count);

  // Entry points; each null until resolved. Sessions are never opened: every handle passed is null.
  using SessionFn = int (*)(void**);
  using SetLoggerFn = int (*)(void*);
  using SetLoggerFnPtrFn = int (*)(LogMessageFn);
  using InstallStatusFn = int (*)(void*, const char*, int*);
  using LaunchFn = int (*)(void*, const char*, void*);
  using InstalledVersionsFn = int (*)(void*, const char*, char*, int*);
  using ReferenceInfoFn = int (*)(const char*, char*, int*, int*);
  using UpdatesEnabledFn = int (*)(bool*);
  using DirIsMovedFn = int (*)(void*, const char*, bool*);
  using ProductsListFn = int (*)(void*, char*, int*);

  SessionFn m_crailCreateSessionFn = nullptr;
  SessionFn m_crailTerminateSessionFn = nullptr;
  SetLoggerFn m_crailSetLoggerFn = nullptr;
  SetLoggerFnPtrFn m_crailSetLoggerFnPtrFn = nullptr;
  InstallStatusFn m_crailGetProductInstallStatusFn = nullptr;
  LaunchFn m_crailLaunchProductFn = nullptr;
  InstalledVersionsFn m_crailGetProductInstalledVersionsFn = nullptr;
  ReferenceInfoFn m_crailGetProductReferenceInfoFn = nullptr;
  UpdatesEnabledFn m_crailAreUpdatesEnabledFn = nullptr;
  DirIsMovedFn m_crailGetProductInstallDirIsMovedFn = nullptr;
  ProductsListFn m_crailGetInstalledProductsListFn = nullptr;

  /// Shared by holders, exclusive for creation and destruction.
  static std::shared_mutex& instanceMutex();
  static std::unique_ptr<CrailInterfaceHelper>& instance();
};

}  // namespace norvu
