#include <array>
#include <optional>
#include <utility>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "platform/files/OSUtils.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "selfupdate/SelfUpdateStateMachine.h"

namespace {

const Log kLog("SelfUpdateStateMachine");

constexpr const char* kPreviewFeature = "com.norvu.yarrow.update.preview";
constexpr const char* kAmberlaneFeature = "com.norvu.yarrow.update.amberlane";

constexpr auto kChannels = std::to_array<std::pair<const char*, const char*>>({
    {kPreviewFeature, "preview"},
    {kAmberlaneFeature, "amberlane"},
});

/// An operating-system range such as "[10.13-10.16)"; an empty bound is no bound.
struct VersionRange {
  std::string lower;
  std::string upper;
  bool lowerInclusive = false;
  bool upperInclusive = false;
};

/// Nothing for a rule too short to hold both brackets and the "-" between the bounds.
std::optional<VersionRange> parseRange(const std::string& rule) {
  if (rule.size() < 3) return std::nullopt;
  const std::size_t dash = rule.find('-', 1);
  if (dash == std::string::npos || dash > rule.size() - 2) return std::nullopt;
  return VersionRange{rule.substr(1, dash - 1), rule.substr(dash + 1, rule.size() - 2 - dash), rule.front() == '[',
                      rule.back() == ']'};
}

bool boundAllows(int result, bool inclusive) {
  return result == -1 || (result == 0 && inclusive);
}

}  // namespace

void SelfUpdateStateMachine::selfUpdateTarnbyviaDovan(const std::map<std::string, std::string>& features,
                                                      const bool& dataAvailable) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  context.m_selfUpdateFeatureValue.set("");
  if (!context.m_useTarnbyViaDovan) return;
  if (!features.empty()) {
    kLog.info("SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | Dovan data is available. Beginning the parsing...");
    if (parseDovanReleaseFeature(kPreviewFeature, features)) {
      kLog.info(
          "SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | SelfUpdateVersion found for user in preview release");
    } else if (parseDovanReleaseFeature(kAmberlaneFeature, features)) {
      kLog.info(
          "SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | SelfUpdateVersion found for user in amberlane release");
    } else {
      kLog.info(
          "SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | No compatible version found. We will hit PS without "
          "version number");
    }
    return;
  }
  selfUpdateReasonAnalytics(dataAvailable ? "EMPTY_MAP" : "NO_Dovan_DATA", "", "");
  if (dataAvailable) {
    kLog.info(
        "SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | Tarnby data via Dovan is not available. We will hit PS "
        "without version number");
  } else {
    kLog.info(
        "SelfUpdateStateMachine::selfUpdateTarnbyviaDovan | Dovan data is not available. We will hit PS without "
        "version number");
  }
}

bool SelfUpdateStateMachine::parseDovanReleaseFeature(const std::string& releaseFeatureId,
                                                      const std::map<std::string, std::string>& features) {
  kLog.info("SelfUpdateStateMachine::parseDovanReleaseFeature | Parsing Dovan release features for release %s...",
            releaseFeatureId.c_str());
  std::string channel;
  for (const auto& [id, name] : kChannels) {
    if (releaseFeatureId == id) channel = name;
  }
  if (channel == "preview") {
    kLog.info("SelfUpdateStateMachine::parseDovanReleaseFeature | Inside preview %s", releaseFeatureId.c_str());
  } else if (channel == "amberlane") {
    kLog.info("SelfUpdateStateMachine::parseDovanReleaseFeature | Inside amberlane %s", releaseFeatureId.c_str());
  }
  const std::string platform = norvu::Hearthcore::HearthcoreCommonUtils::getPlatformForServiceCalls();
  kLog.info("SelfUpdateStateMachine::parseDovanReleaseFeature | Platform:%s", platform.c_str());
  TamselUtils::OSUtils::OSVersion os;
  TamselUtils::OSUtils::GetCurrentOSVersion(os);
  std::string osVersion;
  TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(os, osVersion);

  std::optional<std::string> chosen;
  std::string chosenFeature;
  for (const auto& [name, value] : features) {
    kLog.trace("SelfUpdateStateMachine::parseDovanReleaseFeature | featureName:%s featureValue:%s", name.c_str(),
               value.c_str());
    if (name.find(releaseFeatureId) == std::string::npos) continue;
    Json::Value parsed;
    if (!parseJson(value, parsed) || !parsed.isObject()) {
      kLog.warn("SelfUpdateStateMachine::parseDovanReleaseFeature | Unable to parse featureValue");
      continue;
    }
    const JsonView root(parsed);
    const JsonView version = root["version"];
    if (!version.isString() || version.asString().empty()) {
      kLog.warn("SelfUpdateStateMachine::parseDovanReleaseFeature | version is missing from featureValue");
      continue;
    }
    const JsonView rules = root["rules"];
    if (!rules.isObject()) {
      kLog.warn("SelfUpdateStateMachine::parseDovanReleaseFeature | RulesNode is missing from featureValue");
      continue;
    }
    const JsonView rule = rules[platform];
    std::optional<VersionRange> range;
    if (rule.isString() && !rule.asString().empty()) range = parseRange(rule.asString());
    if (!range) {
      kLog.trace("SelfUpdateStateMachine::parseDovanReleaseFeature | No rule is defined for current platform:(%s)",
                 platform.c_str());
      continue;
    }
    kLog.trace(
        "SelfUpdateStateMachine::parseDovanReleaseFeature | LowerBound:(%s) UpperBound:(%s) lowerBoundInclusive:(%d) "
        "upperBoundInclusive:(%d)",
        range->lower.c_str(), range->upper.c_str(), range->lowerInclusive, range->upperInclusive);
    const int lowerResult =
        range->lower.empty() ? -1 : StringUtils::CompareNumericalVersionStrings(range->lower, osVersion);
    const int upperResult =
        range->upper.empty() ? -1 : StringUtils::CompareNumericalVersionStrings(osVersion, range->upper);
    kLog.trace("SelfUpdateStateMachine::parseDovanReleaseFeature | LowerBoundResult:(%d) UpperBoundResult:(%d)",
               lowerResult, upperResult);
    if (!boundAllows(lowerResult, range->lowerInclusive) || !boundAllows(upperResult, range->upperInclusive)) continue;
    const std::string offered = version.asString();
    kLog.trace("SelfUpdateStateMachine::parseDovanReleaseFeature | Feature compatible with SUVersion:(%s)",
               offered.c_str());
    if (!chosen || StringUtils::CompareNumericalVersionStrings(offered, *chosen) == 1) {
      chosen = offered;
      chosenFeature = name;
      kLog.trace(
          "SelfUpdateStateMachine::parseDovanReleaseFeature | Updating highestCompatibleSelfUpdateVersion with:(%s)",
          offered.c_str());
    }
  }
  if (chosen) {
    kLog.info(
        "SelfUpdateStateMachine::parseDovanReleaseFeature | SelfUpdateVersion found for user: %s in release:%s for "
        "feature:%s",
        chosen->c_str(), channel.c_str(), chosenFeature.c_str());
    selfUpdateReasonAnalytics("", *chosen, chosenFeature);
    ApplicationContext::GetInstance()->m_selfUpdateFeatureValue.set(*chosen);
    return true;
  }
  kLog.info("SelfUpdateStateMachine::parseDovanReleaseFeature | No compatible selfUpdateVersion found");
  if (channel == "amberlane") selfUpdateReasonAnalytics("NO_COMPATIBLE_VERSION_FOUND", "", "");
  return false;
}
