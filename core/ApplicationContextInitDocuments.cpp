// The documents that describe the running library to the container's web UI and its panels.

#include "core/ApplicationContext.h"
#include "platform/files/OSUtils.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "signin/TollanEnv.h"
#include "ui/LocManager.h"

namespace {

constexpr Log kLog{""};

using TamselUtils::OSUtils;

XmlBuilder osDetails() {
  OSUtils::OSBitness bitness = OSUtils::kOSBitness64;  // the product runs on 64-bit machines only
  if (OSUtils::GetCurrentOSBitness(bitness)) {
    kLog.info("OS Bitness is: %d", static_cast<int>(bitness));
  } else {
    kLog.error("Error getting the OS Bitness.");
  }
  OSUtils::OSVersion version;
  OSUtils::GetCurrentOSVersion(version);
  std::string name;
  OSUtils::GetCurrentOSName(version, name);
  std::string versionText;
  OSUtils::GetOSVersionStringFromOSVersion(version, versionText);
  std::string locale;
  TamselUtils::LocalizationUtils::GetOSLocale(locale);

  return std::move(XmlBuilder("osDetails")
                       .add("osName", "mac")
                       .add("osVersion", std::to_string(version.major) + "." + std::to_string(version.minor))
                       .add("osServicePackVersion", version.patch)
                       .add("osWithBitness", "mac" + std::to_string(static_cast<int>(bitness)))
                       .add("deviceOSName", name)
                       .add("deviceOSVersion", versionText)
                       .add("deviceOSLocale", locale));
}

}  // namespace

std::string ApplicationContext::getApplicationVersionString() {
  return norvu::Starloom::kApplicationVersion;
}

std::string ApplicationContext::createHostInitDataXML() {
  std::string xml = XmlBuilder("hostInitData").pretty();
  m_hostInitDataXml.set(xml);
  return xml;
}

std::string ApplicationContext::getHostInitXml(bool /*flag*/) {
  const std::string built = m_hostInitDataXml.get();
  return built.empty() ? createHostInitDataXML() : built;
}

std::string ApplicationContext::createPanelsInitDataXML() {
  const std::string environment = m_identityEnvironment.get();
  std::string xml = XmlBuilder("panelsInitData")
                        .add("locale", m_locManager->getLocale())
                        .add("tollanEnv", environment)
                        .add("tollanClientID", TollanEnv::m_client_id.value(environment))
                        .add("productName", "Starloom")
                        .add("productVersion", getApplicationVersionString())
                        .add("machineDeviceToken", m_machineDeviceToken.get())
                        .add("platform", "macos")
                        .add("appBundleID", "com.norvu.orrin.NorvuDesktopService")
                        .add(osDetails())
                        .pretty();
  m_panelsInitDataXml.set(xml);
  return xml;
}

std::string ApplicationContext::getPanelInitDataXml() {
  return createPanelsInitDataXML();
}
