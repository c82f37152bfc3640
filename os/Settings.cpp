#include "os/Settings.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#include "os/Clock.h"
#include "os/FileContents.h"
#include "os/Immortal.h"
#include "os/Root.h"

namespace os {
namespace {

template <typename Visitor>
void forEachField(Settings& s, Visitor field) {
  // The machine
  field("opener", s.opener);
  field("mainBundle", s.mainBundle);
  field("languages", s.languages);
  field("clockSpeed", s.clockSpeed);
  field("osVersion", s.osVersion);
  field("processTranslated", s.processTranslated);
  field("consoleUser", s.consoleUser);
  field("screenFrame", s.screenFrame);
  field("screenDpi", s.screenDpi);

  // The network
  field("caFile", s.caFile);
  field("httpProxy", s.httpProxy);
  field("httpsProxy", s.httpsProxy);
  field("noProxy", s.noProxy);
  field("nameServers", s.nameServers);

  // Signatures and caches
  field("makerSignerNames", s.makerSignerNames);
  field("cacheDigestPrefix", s.cacheDigestPrefix);
  field("cacheDigestSuffix", s.cacheDigestSuffix);

  // The preference store
  field("storeSerial", s.storeSerial);
  field("storeMacAddress", s.storeMacAddress);
  field("storeKeyText", s.storeKeyText);
  field("storeDefaultKeyNumber", s.storeDefaultKeyNumber);
  field("storeIv", s.storeIv);
  field("signatureHeader", s.signatureHeader);
  field("signatureFallbackPrefix", s.signatureFallbackPrefix);
  field("signaturePlaceholder", s.signaturePlaceholder);

  // Identity
  field("signInContextHost", s.signInContextHost);
  field("identityClientIds", s.identityClientIds);
  field("identityClientSecrets", s.identityClientSecrets);
  field("delegatedClientIds", s.delegatedClientIds);
  field("delegatedClientSecrets", s.delegatedClientSecrets);
  field("identityRedirectUris", s.identityRedirectUris);
  field("identityProviderHosts", s.identityProviderHosts);
  field("identityServiceHosts", s.identityServiceHosts);
  field("delegatedSignInHosts", s.delegatedSignInHosts);
  field("sarvoServiceHosts", s.sarvoServiceHosts);
  field("makerWebDomains", s.makerWebDomains);
  field("userCredentialUris", s.userCredentialUris);
  field("webClientId", s.webClientId);
  field("webScope", s.webScope);
  field("publicProfileURL", s.publicProfileURL);

  // Services
  field("staticContentHost", s.staticContentHost);
  field("panelResourcesURL", s.panelResourcesURL);
  field("contextServiceHost", s.contextServiceHost);
  field("featureFlagFramework", s.featureFlagFramework);

  // Panels, apps and sibling processes
  field("panelDataURL", s.panelDataURL);
  field("stagingStaticContentHost", s.stagingStaticContentHost);
  field("merrowServiceURL", s.merrowServiceURL);

  // Detect listeners and the web-activity service
  field("detectWebFirstPort", s.detectWebFirstPort);
  field("detectVantleFirstPort", s.detectVantleFirstPort);
  field("detectVantleV2FirstPort", s.detectVantleV2FirstPort);
  field("detectRemoteHost", s.detectRemoteHost);
  field("detectRemotePort", s.detectRemotePort);
  field("detectAllowedWebDomain", s.detectAllowedWebDomain);
  field("vantleServiceURL", s.vantleServiceURL);

  // Device registration and push
  field("quellServiceHost", s.quellServiceHost);
  field("pellamServiceHost", s.pellamServiceHost);
  field("pellamStagingServiceHost", s.pellamStagingServiceHost);

  // Downloads and self-update
  field("packageServiceURL", s.packageServiceURL);
  field("packageServiceHarrowURL", s.packageServiceHarrowURL);
  field("productionContentHost", s.productionContentHost);
  field("secureProductionContentHost", s.secureProductionContentHost);
}

// Each `assign` answers false for a value of the wrong type.

template <typename T>
bool assign(const Json::Value& value, T& field) {
  if (!value.is<T>()) return false;
  field = value.as<T>();
  return true;
}

template <typename T>
bool assign(const Json::Value& value, std::optional<T>& field) {
  return assign(value, field.emplace());
}

template <typename T>
bool assign(const Json::Value& value, std::vector<T>& field) {
  field.clear();
  return value.isArray() &&
         std::all_of(value.begin(), value.end(), [&](const auto& item) { return assign(item, field.emplace_back()); });
}

template <typename T>
bool assign(const Json::Value& value, std::map<std::string, T>& field) {
  field.clear();
  if (!value.isObject()) return false;
  for (const std::string& name : value.getMemberNames()) {
    if (!assign(value[name], field[name])) return false;
  }
  return true;
}

/// Throws what is wrong with the text.
Settings parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value document;
  std::string problem;
  if (!reader->parse(text.data(), text.data() + text.size(), &document, &problem)) {
    std::ranges::replace(problem, '\n', ' ');
    throw std::runtime_error(problem);
  }
  if (!document.isObject()) throw std::runtime_error("not a JSON object");

  Settings parsed;
  forEachField(parsed, [&](const std::string& key, auto& field) {
    if (document.isMember(key) && !assign(document[key], field)) {
      throw std::runtime_error('"' + key + "\" has the wrong type");
    }
  });
  return parsed;
}

Settings read() {
  const std::string path = underRoot("/settings.json");
  try {
    if (const auto text = readFile(path)) return parse(*text);
    if (errno != ENOENT) throw std::runtime_error(describeError(errno));
  } catch (const std::exception& problem) {
    // The settings are needed before a host has given us its log, and also without a host.
    (void)std::fprintf(stderr, "hearthcore: ignoring %s: %s\n", path.c_str(), problem.what());
  }
  return {};
}

std::shared_ptr<const Settings> load() {
  auto loaded = std::make_shared<const Settings>(read());
  if (loaded->clockSpeed) Clock::setSpeed(*loaded->clockSpeed);
  return loaded;
}

struct Current {
  std::mutex mutex;  // guards the pointer
  std::shared_ptr<const Settings> settings;
};

Current& current() {
  static Immortal<Current> instance;
  return *instance;
}

// A host may unload the library, whose copy of this code then goes with it: the settings it read must go first.
// Whoever still asks afterwards, during the process's exit, reads them again.
[[gnu::destructor]] void releaseSettings() {
  std::shared_ptr<const Settings> released;
  const std::lock_guard lock(current().mutex);
  released.swap(current().settings);
}

}  // namespace

std::shared_ptr<const Settings> settings() {
  const std::lock_guard lock(current().mutex);
  if (!current().settings) current().settings = load();
  return current().settings;
}

void reloadSettings() {
  const std::lock_guard lock(current().mutex);
  current().settings = load();
}

}  // namespace os
