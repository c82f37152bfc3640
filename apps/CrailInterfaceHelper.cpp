#include "apps/CrailInterfaceHelper.h"

#include <cstdint>

#include "os/Immortal.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/threads/ForeignCall.h"
#include "platform/xml/XMLParser.h"

namespace norvu {

// Neither is destroyed as the process exits: a thread that teardown left inside the library may still be in it
// then, and the library must not be unloaded under it.
std::shared_mutex& CrailInterfaceHelper::instanceMutex() {
  static os::Immortal<std::shared_mutex> mutex;
  return *mutex;
}

std::unique_ptr<CrailInterfaceHelper>& CrailInterfaceHelper::instance() {
  static os::Immortal<std::unique_ptr<CrailInterfaceHelper>> instance;
  return *instance;
}

namespace {

constexpr Log kLog{"CrailInterfaceHelper"};
constexpr const char* kNotLoaded = "Crail DLL is not loaded, something is wrong.";
constexpr const char* kLibraryFolder = "Crailbox";
constexpr const char* kLibraryFile = "Crail.dylib";

constexpr int kProductsBufferSize = 1000;
constexpr int kVersionsBufferSize = 10;
constexpr int kReferenceBufferSize = 4096;

using TamselUtils::FileUtils;
using TamselUtils::XMLNodeHandle;

/// Which parts of the request document an operation sends.
struct RequestShape {
  bool catalogueVersion = true;
  bool requestInfo = false;
};

/// The request document: the product, and for some operations what is asked of it.
class Request {
public:
  Request(const std::string& sapCode, const std::string& version, const std::string& platform, RequestShape shape) {
    m_document.initWithXMLString("<DriverInfo/>");
    m_document.getRootNode(&m_root);
    XMLNodeHandle product = nullptr;
    m_document.addChildToNode("ProductInfo", "", m_root, &product);
    m_document.addChildToNode("SAPCode", sapCode, product);
    if (shape.catalogueVersion) m_document.addChildToNode("ScrivoVersion", version, product);
    m_document.addChildToNode("Platform", platform, product);
    if (shape.requestInfo) m_document.addChildToNode("RequestInfo", "", m_root, &m_requestInfo);
  }

  /// Adds a child of `RequestInfo`.
  Request& ask(const std::string& name, const std::string& value) {
    m_document.addChildToNode(name, value, m_requestInfo);
    return *this;
  }

  std::string text() const {
    std::string xml;
    m_document.getXMLString(xml);
    return xml;
  }

private:
  TamselUtils::XMLParser m_document;
  XMLNodeHandle m_root = nullptr;
  XMLNodeHandle m_requestInfo = nullptr;
};

/// A zero-filled buffer with its capacity, which an entry point may ask to grow once.
class GrowableBuffer {
public:
  explicit GrowableBuffer(int size) { resize(size); }

  char* data() { return m_bytes.data(); }
  int& size() { return m_size; }
  /// Takes the size the library asked for; the extra byte keeps the text terminated whatever it writes.
  void regrow() { resize(m_size); }
  std::string text() const { return std::string(m_bytes.data()); }

private:
  void resize(int size) {
    m_size = size > 0 ? size : 0;
    m_bytes.assign(static_cast<std::size_t>(m_size) + 1, '\0');
  }

  std::vector<char> m_bytes;
  int m_size = 0;
};

/// Calls `call` with the buffer, and once more after growing it when the library says it is too small.
template <typename Call>
int callGrowingOnce(GrowableBuffer& buffer, Call call) {
  int status = call(buffer);
  if (status == CrailInterfaceHelper::kBufferTooSmall) {
    buffer.regrow();
    status = call(buffer);
  }
  return status;
}

/// Calls an entry point of the library, unless the calling thread's owner has closed its gate: the entry is then
/// not available. A thread that its owner left inside the call ends as the library returns (ForeignCall.h).
template <typename Entry>
int callEntry(Entry entry) {
  return TamselUtils::ForeignCallGate::call(entry).value_or(CrailInterfaceHelper::kNotAvailable);
}

std::string libraryPath(const std::string& folder) {
  std::string first = folder;
  if (first.empty() && FileUtils::GetDirectoryPath(FileUtils::kHostApplication, first)) {
    FileUtils::GetParentDirectory(first);
    FileUtils::GetParentDirectory(first);
    FileUtils::AppendPath(first, kLibraryFolder);
  }
  FileUtils::AppendPath(first, kLibraryFile);
  if (FileUtils::PathExists(first)) return first;

  std::string second;
  if (!FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, second)) return "";
  FileUtils::AppendPath(second, kLibraryFolder);
  FileUtils::AppendPath(second, kLibraryFile);
  return second;
}

}  // namespace

CrailInterfaceHelper::Instance CrailInterfaceHelper::getInstance(const std::string& folder) {
  while (true) {
    {
      std::shared_lock hold(instanceMutex());
      if (instance()) return Instance(instance().get(), std::move(hold));
    }
    const std::unique_lock create(instanceMutex());
    if (!instance()) instance().reset(new CrailInterfaceHelper(folder));
  }
}

void CrailInterfaceHelper::freeInstance() {
  std::unique_ptr<CrailInterfaceHelper> freed;  // unloaded outside the lock
  const std::unique_lock destroy(instanceMutex());
  freed = std::move(instance());
}

bool CrailInterfaceHelper::freeInstanceUnlessBusy() {
  std::unique_ptr<CrailInterfaceHelper> freed;  // unloaded outside the lock
  const std::unique_lock destroy(instanceMutex(), std::try_to_lock);
  if (!destroy) return false;
  freed = std::move(instance());
  return true;
}

CrailInterfaceHelper::CrailInterfaceHelper(const std::string& folder) {
  const std::string path = libraryPath(folder);
  if (path.empty() || !FileUtils::PathExists(path) || !loadLibraryWithPath(path)) return;
  m_crailCreateSessionFn = function<int(void**)>("crailCreateSession");
  m_crailTerminateSessionFn = function<int(void**)>("crailTerminateSession");
  m_crailSetLoggerFn = function<int(void*)>("crailSetLogger");
  m_crailSetLoggerFnPtrFn = function<int(LogMessageFn)>("crailSetLoggerFnPtr");
  m_crailGetProductInstallStatusFn = function<int(void*, const char*, int*)>("crailGetProductInstallStatus");
  m_crailLaunchProductFn = function<int(void*, const char*, void*)>("crailLaunchProduct");
  m_crailGetProductInstalledVersionsFn =
      function<int(void*, const char*, char*, int*)>("crailGetProductInstalledVersions");
  m_crailGetProductReferenceInfoFn = function<int(const char*, char*, int*, int*)>("crailGetProductReferenceInfo");
  m_crailAreUpdatesEnabledFn = function<int(bool*)>("crailAreUpdatesEnabled");
  m_crailGetProductInstallDirIsMovedFn = function<int(void*, const char*, bool*)>("crailGetProductInstallDirIsMoved");
  m_crailGetInstalledProductsListFn = function<int(void*, char*, int*)>("crailGetInstalledProductsList");
}

CrailInterfaceHelper::~CrailInterfaceHelper() {
  if (isLoaded()) unloadLibrary();
}

int CrailInterfaceHelper::setCrailLogger(LogMessageFn logFunction, void* context) {
  if (m_crailSetLoggerFnPtrFn) return callEntry([&] { return m_crailSetLoggerFnPtrFn(logFunction); });
  if (m_crailSetLoggerFn) return callEntry([&] { return m_crailSetLoggerFn(context); });
  return kNotAvailable;
}

bool CrailInterfaceHelper::isProductInstalledInLanguage(const std::string& sapCode, const std::string& version,
                                                        const std::string& platform, const std::string& language,
                                                        const eUsers& scope) {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return false;
  }
  Request request(sapCode, version, platform, {.requestInfo = true});
  if (!language.empty()) request.ask("InstallLanguage", language);
  if (scope == kSameUser) request.ask("CheckInSameUserContext", "true");
  if (scope == kAllUsers) request.ask("AllUsers", "true");
  if (!m_crailGetProductInstallStatusFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailGetProductInstallStatus()");
    return false;
  }
  int installed = 0;
  const std::string text = request.text();
  const int status = callEntry([&] { return m_crailGetProductInstallStatusFn(nullptr, text.c_str(), &installed); });
  if (status != kSuccess) {
    kLog.warn("crailGetProductInstallStatus() returned error - %d", status);
    return false;
  }
  return installed != 0;
}

int CrailInterfaceHelper::launchApp(const std::string& sapCode, const std::string& version, const std::string& platform,
                                    bool sameUserContext, const std::vector<std::string>& arguments) {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return kNotAvailable;
  }
  Request request(sapCode, version, platform, {.requestInfo = true});
  if (sameUserContext) request.ask("LaunchInSameUserContext", "true");
  if (!arguments.empty()) request.ask("commandLineArgument", StringUtils::CombineStrings(arguments, ";"));
  if (!m_crailLaunchProductFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailLaunchProduct()");
    return kNotAvailable;
  }
  std::uintptr_t unused = 0;
  const std::string text = request.text();
  const int status = callEntry([&] { return m_crailLaunchProductFn(nullptr, text.c_str(), &unused); });
  if (status != kSuccess) kLog.warn("crailLaunchProduct() returned error - %d", status);
  return status;
}

std::vector<std::string> CrailInterfaceHelper::versionsInstalledInLanguage(const std::string& sapCode,
                                                                           const std::string& platform,
                                                                           const std::string& language) {
  std::vector<std::string> versions;
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return versions;
  }
  Request request(sapCode, "", platform, {.catalogueVersion = false, .requestInfo = true});
  if (!language.empty()) request.ask("InstallLanguage", language);
  request.ask("CheckInSameUserContext", "true");
  if (!m_crailGetProductInstalledVersionsFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailGetProductInstalledVersions()");
    return versions;
  }
  const std::string text = request.text();
  GrowableBuffer buffer(kVersionsBufferSize);
  const int status = callGrowingOnce(buffer, [&](GrowableBuffer& each) {
    return callEntry(
        [&] { return m_crailGetProductInstalledVersionsFn(nullptr, text.c_str(), each.data(), &each.size()); });
  });
  if (status != kSuccess) {
    kLog.warn("crailGetProductInstalledVersions() returned error - %d", status);
    return versions;
  }
  StringUtils::SplitStrings(versions, buffer.text(), ",");
  return versions;
}

bool CrailInterfaceHelper::queryReferenceInfo(const std::string& sapCode, const std::string& version,
                                              const std::string& platform, std::string& text, int& count) {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return false;
  }
  const std::string request = Request(sapCode, version, platform, {}).text();
  if (!m_crailGetProductReferenceInfoFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailGetProductReferenceInfo()");
    return false;
  }
  GrowableBuffer buffer(kReferenceBufferSize);  // never grown: too small is a failure here
  const int status = callEntry(
      [&] { return m_crailGetProductReferenceInfoFn(request.c_str(), buffer.data(), &buffer.size(), &count); });
  if (status != kSuccess) {
    kLog.warn("crailGetProductReferenceInfo() returned error - %d", status);
    return false;
  }
  text = buffer.text();
  return true;
}

int CrailInterfaceHelper::getRefCount(const std::string& sapCode, const std::string& version,
                                      const std::string& platform) {
  std::string ignored;
  int count = 0;
  return queryReferenceInfo(sapCode, version, platform, ignored, count) ? count : 0;
}

std::string CrailInterfaceHelper::getParentProductsInfo(const std::string& sapCode, const std::string& version,
                                                        const std::string& platform) {
  std::string text;
  int ignored = 0;
  return queryReferenceInfo(sapCode, version, platform, text, ignored) ? text : "";
}

bool CrailInterfaceHelper::areUpdatesEnabled() {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return false;
  }
  if (!m_crailAreUpdatesEnabledFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailAreUpdatesEnabled()");
    return true;
  }
  bool enabled = false;
  const int status = callEntry([&] { return m_crailAreUpdatesEnabledFn(&enabled); });
  if (status != kSuccess) {
    kLog.warn("crailAreUpdatesEnabled() returned error - %d", status);
    return false;
  }
  return enabled;
}

bool CrailInterfaceHelper::hasAppBeenMoved(const std::string& sapCode, const std::string& version,
                                           const std::string& platform) {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return false;
  }
  const std::string text = Request(sapCode, version, platform, {}).text();
  if (!m_crailGetProductInstallDirIsMovedFn) {
    kLog.warn("Could not get handle to Crail DLL :: m_crailGetProductInstallDirIsMovedFn()!");
    return false;
  }
  bool moved = false;
  const int status = callEntry([&] { return m_crailGetProductInstallDirIsMovedFn(nullptr, text.c_str(), &moved); });
  if (status != kSuccess) {
    kLog.warn("crailGetProductInstallDirIsMovedFn() returned error - %d", status);
    return false;
  }
  return moved;
}

int CrailInterfaceHelper::getAllInstalledProductsInfo(std::string& out) {
  if (!isLoaded()) {
    kLog.warn("%s", kNotLoaded);
    return kNotAvailable;
  }
  if (!m_crailGetInstalledProductsListFn) {
    kLog.warn("Could not get handle to Crail DLL :: crailGetAllInstalledProductsInfo()");
    return kNotAvailable;
  }
  GrowableBuffer buffer(kProductsBufferSize);
  const int status = callGrowingOnce(buffer, [&](GrowableBuffer& each) {
    return callEntry([&] { return m_crailGetInstalledProductsListFn(nullptr, each.data(), &each.size()); });
  });
  if (status == kSuccess) out = buffer.text();
  return status;
}

}  // namespace norvu
