#include "core/handlers/AdminPolicyHandlers.h"

#include <set>

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The part of a panel name before its first "_"; the whole name without one.
std::string prefixOf(const std::string& name) {
  return name.substr(0, name.find('_'));
}

/// The signed-in user's account type, lower-cased.
std::string accountType() {
  return StringUtils::ToLower(context().getUserProfile()->field(&UserProfileData::m_accountType));
}

}  // namespace

std::string GetHiddenPanelListXml(const MessageObject& /*message*/) {
  kLog.info("Inside GetHiddenPanelListXml");
  XmlBuilder panels("panels");
  for (const std::string& name : context().m_hiddenPanels.get()) panels.add("panel", name);
  return panels.pretty();
}

std::string IsPanelHidden(const MessageObject& message) {
  kLog.info("Inside IsPanelHidden");
  const std::set<std::string> hidden = context().m_hiddenPanels.get();
  const std::string& panel = message.xmlData;
  if (panel.empty() || hidden.empty()) return "false";
  if (hidden.contains(StringUtils::ToLower(panel))) {
    kLog.trace("Inside IsPanelHidden: Hidden Panel ID - %s", panel.c_str());
    return "true";
  }
  const std::string prefix = StringUtils::ToLower(prefixOf(panel));
  for (const std::string& entry : hidden) {
    if (prefixOf(entry) == prefix) {
      kLog.trace("Inside IsPanelHidden: Hidden Panel name - %s", prefix.c_str());
      return "true";
    }
  }
  return "false";
}

std::string IsPanelMasked(const MessageObject& message) {
  kLog.info("Inside IsPanelMasked");
  const std::set<std::string> masked = context().m_maskedPanels.get();
  if (message.xmlData.empty() || masked.empty()) return "false";
  return trueOrFalse(masked.contains(StringUtils::ToLower(prefixOf(message.xmlData))));
}

std::string FetchDefaultPanel(const MessageObject& /*message*/) {
  kLog.info("Inside FetchDefaultPanel");
  // A copy, so that the fetch that replaces the context's text never overlaps this read.
  const std::string userContext = context().m_userContextXml.get();
  std::string panel;
  if (userContext.empty()) {
    kLog.error("fetchdefaultpanel: User context is empty");
  } else {
    const XmlReader features(userContext);
    if (!features) return "";
    const std::vector<XmlNode> entries = features.nodes("//feature-response/feature-entry");
    for (const XmlNode& entry : entries) {
      if (entry.text("@id") != "com.norvu.tamsel.orrin.v1.defaultPanel") continue;
      if (entry.text("@state") == "ENABLED" && !entry.children().empty()) panel = entry.text("data");
      break;
    }
    if (panel == "SPanel_UI") {
      for (const XmlNode& entry : entries) {
        if (entry.text("@id") == "com.norvu.tamsel.orrin.v1.vorsaPanelVisible" && entry.text("@state") == "false")
          panel.clear();
      }
    }
  }
  kLog.info("fetchdefaultpanel: returning value as %s", panel.c_str());
  return panel;
}

std::string isSelfServiceInstallEnabled(const MessageObject& /*message*/) {
  ApplicationContext& ctx = context();
  const bool policy = ctx.m_policyApplied;
  const bool selfService = ctx.m_useSelfService;
  kLog.info("isSelfServiceInstallEnabled: policyServiceDovan: %d, selfServiceDovan: %d", policy, selfService);
  if (policy) {
    kLog.info("isSelfServiceInstallEnabled: Override using PolicyService");
    return trueOrFalse(selfService);
  }
  if (!ctx.m_itAdminConfigPresent) {
    if (accountType() == "type1") {
      kLog.info("isSelfServiceInstallEnabled: user is type-1");
      return trueOrFalse(selfService);
    }
    kLog.info("isSelfServiceInstallEnabled: No rules hit, disabling self-serve");
    return "false";
  }
  const auto features = ctx.m_adminDisabledFeatures.get();
  const auto entry = features.find(StringUtils::ToLower("SelfServeInstalls"));
  if (entry == features.end()) {
    kLog.info("isSelfServiceInstallEnabled: Couldn't find SelfServeInstalls in the ServiceConfig");
    return "false";
  }
  if (entry->second == "true") {
    kLog.info("isSelfServiceInstallEnabled: SelfService is enabled from ServiceConfig");
    return "true";
  }
  kLog.info("isSelfServiceInstallEnabled: SelfService is disabled from ServiceConfig");
  return "false";
}
