#include "apps/AppVersionManager.h"

#include <vector>

#include "apps/CrailInterfaceHelper.h"
#include "commandcentre/LumoComponentManager.h"
#include "core/ApplicationContext.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeLibrary.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "platform/xml/XmlText.h"

namespace {

constexpr Log kLog{"AppVersionManager"};

using TamselUtils::FileUtils;

// The second library's package query.
using CreateLibraryRefFn = int (*)(void** reference, const char* folder);
using InstalledPackagesInfoFn = int (*)(void* reference, const char** text);
using FreeLibraryRefFn = int (*)(void** reference);

/// A package of the second library, where it is looked for, and the name the UI shows for it.
struct Package {
  const char* name;
  FileUtils::PathType folder;
  const char* productName;
};

constexpr Package kPackages[] = {
    {"TESSEL", FileUtils::kStarloomUtilitiesAlt, "Starloom"},
    {"AppsPanel", FileUtils::kDesktopCommon, "Apps"},
};

std::string marlLibraryPath() {
  std::string path;
  FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, path);
  FileUtils::AppendPath(path, "Core");
  FileUtils::AppendPath(path, "NorvuMarl.dylib");
  return path;
}

XmlBuilder product(const std::string& version, const std::string& name) {
  return XmlBuilder("Product").add("version", version).add("productName", name);
}

/// The components whose versions the UI shows, from the first library's product list.
void addComponents(XmlBuilder& products) {
  std::vector<std::string> codes;
  ApplicationContext::GetInstance()->getComponentManager().getProductforVersioning(codes);
  if (codes.empty()) return;
  std::string installed;
  if (norvu::CrailInterfaceHelper::getInstance("")->getAllInstalledProductsInfo(installed) != 0) return;
  const XmlReader list(installed);
  if (!list) return;
  for (const std::string& code : codes) {
    kLog.info("Products for versioning is %s", code.c_str());
    const std::string entry = "/ProductsInfo/ProductInfo[SAPCode=" + xpathLiteral(code) + "]";
    const auto version = list.find(entry + "/BuildVersion");
    const auto name = list.find(entry + "/DisplayName");
    if (version && name) products.add(product(*version, *name));
  }
}

}  // namespace

AppVersionManager::~AppVersionManager() {
  stopThreads();
}

void AppVersionManager::sendApplicationInfo(bool async) {
  kLog.info("Inside sendApplicationInfo");
  const std::lock_guard lock(m_mutex);
  m_worker.waitForFinish();
  if (m_stopped) return;
  kLog.trace("Inside sendApplicationInfo. Fetching data");
  if (!m_worker.createNativeThread(&AppVersionManager::_sendApplicationInfoFn, this)) return;
  if (async) return;
  kLog.info("Inside sendApplicationInfo. Waiting for data synchronously");
  m_worker.waitForFinish();
  kLog.info("Inside sendApplicationInfo. Data fetched synchronously");
}

void AppVersionManager::stopThreads() {
  m_stopped = true;
  m_worker.requestStop();  // ends the waits of a report under way, so that a caller holding the lock lets go soon
  const std::lock_guard lock(m_mutex);
  m_worker.stopAndJoin();
}

void AppVersionManager::_sendApplicationInfoFn(void* /*manager*/) {
  kLog.info("Inside _sendApplicationInfoFn");
  XmlBuilder products("Products");
  for (const Package& package : kPackages) {
    std::string folder;
    std::string version;
    FileUtils::GetDirectoryPath(package.folder, folder);
    if (_getAppVersionFromMarl(package.name, folder, version)) products.add(product(version, package.productName));
  }
  addComponents(products);

  const std::string payload = XmlBuilder("data").add(products).pretty();
  kLog.info("Sending app version info to JS %s", payload.c_str());
  ApplicationContext::GetInstance()->sendMessageToJSContainerUI("ApplicationVersion", payload, false, true);
}

bool AppVersionManager::_getAppVersionFromMarl(const std::string& packageName, const std::string& folder,
                                               std::string& version) {
  if (packageName.empty() || folder.empty()) {
    kLog.info("Inside _getAppVersionFromMarl. Invalid parameters");
    return false;
  }
  const std::string path = marlLibraryPath();
  TamselUtils::NativeLibrary marl;  // loaded for this query alone
  if (!marl.loadLibraryWithPath(path)) {
    kLog.warn("getInstalledApplicationVersion: Failed to load Marl library at path: %s", path.c_str());
    return false;
  }
  const auto createRef = reinterpret_cast<CreateLibraryRefFn>(marl.getMethodHandle("marl_createLibraryRef"));
  const auto packagesInfo =
      reinterpret_cast<InstalledPackagesInfoFn>(marl.getMethodHandle("marl_getInstalledPackagesInfo"));
  const auto freeRef = reinterpret_cast<FreeLibraryRefFn>(marl.getMethodHandle("marl_freeLibraryRef"));
  if (!createRef || !packagesInfo || !freeRef) {
    kLog.warn("getInstalledApplicationVersion: Invalid Marl library at path: %s", path.c_str());
    return false;
  }

  void* reference = nullptr;
  if (createRef(&reference, folder.c_str()) != 0) {
    kLog.warn("getInstalledApplicationVersion: error in marl_createLibraryRef");
    return false;
  }
  const char* text = nullptr;
  const int status = packagesInfo(reference, &text);
  const std::string packages = status == 0 && text ? text : "";  // the library keeps its text: copy it first
  freeRef(&reference);
  marl.unloadLibrary();
  if (status != 0) {
    kLog.warn("getInstalledApplicationVersion: error in marl_getInstalledPackagesInfo");
    return false;
  }

  kLog.info("All installed products from Marl %s", packages.c_str());
  const XmlReader document(packages);
  if (!document) {
    kLog.warn("getInstalledApplicationVersion: invalid xml");
    return false;
  }
  const auto found = document.find(
      "/package_installation_info/installed_package_element[name=" + xpathLiteral(packageName) + "]/version");
  if (!found) {
    kLog.warn("getInstalledApplicationVersion: no package names %s found", packageName.c_str());
    return false;
  }
  version = *found;
  return true;
}
