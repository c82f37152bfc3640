#include "os/Settings.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "os/Clock.h"
#include "os/FileContents.h"
#include "os/Immortal.h"
#include "os/Root.h"

namespace os {
namespace {

// What a value must be beyond its type. A field may name several; each applies to every item of a list.

/// A number from `lowest` to `highest`.
struct Between {
  double lowest;
  double highest;
};
/// A text of exactly `characters` characters.
struct Length {
  std::size_t characters;
};
/// A list of `items` items, or an empty one.
struct NoneOr {
  std::size_t items;
};

constexpr Between kPort{1, 65535};
constexpr size_t kSettingsFileLimit = size_t{1} << 20;  // a few dozen keys take a few kilobytes
constexpr Between kScreenCoordinate{-1e6, 1e6};

template <typename Number>
requires std::is_arithmetic_v<Number>
bool fits(Number value, Between range) {
  return static_cast<double>(value) >= range.lowest && static_cast<double>(value) <= range.highest;
}

bool fits(const std::string& text, Length length) {
  return text.size() == length.characters;
}

template <typename T>
bool fits(const std::vector<T>& list, NoneOr size) {
  return list.empty() || list.size() == size.items;
}

template <typename T, typename Limit>
bool fits(const std::vector<T>& list, Limit limit) {
  return std::ranges::all_of(list, [&](const T& item) { return fits(item, limit); });
}

template <typename T, typename Limit>
bool fits(const std::optional<T>& value, Limit limit) {
  return !value || fits(*value, limit);
}

std::string describe(Between range) {
  const auto number = [](double value) {
    std::ostringstream text;
    text << value;
    return text.str();
  };
  return "from " + number(range.lowest) + " to " + number(range.highest);
}

std::string describe(Length length) {
  return std::to_string(length.characters) + " characters long";
}

std::string describe(NoneOr size) {
  return std::to_string(size.items) + " items or none";
}

template <typename Visitor>
void forEachField(Settings& s, Visitor field) {
  // The machine
  field("opener", s.opener);
  field("mainBundle", s.mainBundle);
  field("languages", s.languages);
  field("clockSpeed", s.clockSpeed, Between{Clock::kSlowest, Clock::kFastest});
  field("osVersion", s.osVersion);
  field("processTranslated", s.processTranslated);
  field("consoleUser", s.consoleUser);
  field("screenFrame", s.screenFrame, kScreenCoordinate, NoneOr{4});
  field("screenDpi", s.screenDpi, Between{1, 10000});

  // The network
  field("caFile", s.caFile);
  field("httpProxy", s.httpProxy);
  field("httpsProxy", s.httpsProxy);
  field("noProxy", s.noProxy);
  field("nameServers", s.nameServers);

  // Signatures and caches
  field("makerSignerNames", s.makerSignerNames);
  field("cacheDigestPrefix", s.cacheDigestPrefix, Length{5});
  field("cacheDigestSuffix", s.cacheDigestSuffix, Length{3});

  // The preference store
  field("storeSerial", s.storeSerial);
  field("storeMacAddress", s.storeMacAddress);
  field("storeKeyText", s.storeKeyText, Length{24});
  field("storeDefaultKeyNumber", s.storeDefaultKeyNumber);
  field("storeIv", s.storeIv, Length{16});
  field("signatureHeader", s.signatureHeader, Length{4});
  field("signatureFallbackPrefix", s.signatureFallbackPrefix, Length{4});
  field("signaturePlaceholder", s.signaturePlaceholder, Length{10});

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
  field("detectWebFirstPort", s.detectWebFirstPort, kPort);
  field("detectVantleFirstPort", s.detectVantleFirstPort, kPort);
  field("detectVantleV2FirstPort", s.detectVantleV2FirstPort, kPort);
  field("detectRemoteHost", s.detectRemoteHost);
  field("detectRemotePort", s.detectRemotePort, kPort);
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

/// A value that the code cannot use would fail later and far away, or hang: it is refused here.
template <typename T, typename Limit>
void require(const std::string& key, const T& field, Limit limit) {
  if (!fits(field, limit)) throw std::runtime_error('"' + key + "\" must be " + describe(limit));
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
  forEachField(parsed, [&](const std::string& key, auto& field, const auto&... limits) {
    if (!document.isMember(key)) return;
    if (!assign(document[key], field)) throw std::runtime_error('"' + key + "\" has the wrong type");
    (require(key, field, limits), ...);
  });
  return parsed;
}

Settings read() {
  const std::string path = underRoot("/settings.json");
  try {
    if (const auto text = readFile(path, kSettingsFileLimit)) return parse(*text);
    if (errno == EINVAL) throw std::runtime_error("not a regular file");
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
