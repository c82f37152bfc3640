#include "services/ITAdminPreferences.h"

#include <map>
#include <optional>
#include <set>

#include "core/ApplicationContext.h"
#include "core/ZetContainerCommonUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"ApplicationContext"};

/// The child's text, lower-cased; "" when it is missing.
std::string lowered(const std::map<std::string, std::string>& children, const std::string& name) {
  const auto found = children.find(name);
  return found == children.end() ? "" : StringUtils::ToLower(found->second);
}

}  // namespace

void ITAdminPreferences::initializeITAdminPreferences(ApplicationContext& context) {
  std::string text;
  if (!ZetContainerCommonUtils::getServiceConfigXMLString(text)) return;
  context.m_itAdminConfigPresent = true;
  const XmlReader config(text);
  if (!config) {
    kLog.warn("initializeITAdminPreferences: ServiceConfig XML is not valid");
    return;
  }

  std::set<std::string> hidden;
  std::set<std::string> masked;
  for (const XmlNode& panel : config.nodes("/config/panel")) {
    const auto children = panel.childTexts();
    const std::string name = lowered(children, "name");
    if (name.empty()) continue;
    if (lowered(children, "visible") == "false") {
      hidden.insert(name);
      // A hidden apps panel is masked as well.
      if (name == "appspanel") masked.insert(name);
    }
    if (lowered(children, "masked") == "true") masked.insert(name);
  }
  std::map<std::string, std::string> features;
  for (const XmlNode& feature : config.nodes("/config/feature")) {
    const auto children = feature.childTexts();
    const std::string name = lowered(children, "name");
    const std::string enabled = lowered(children, "enabled");
    if (!name.empty() && !enabled.empty()) features[name] = enabled;
  }

  context.m_hiddenPanels.with([&](auto& panels) { panels.merge(hidden); });
  context.m_maskedPanels.with([&](auto& panels) { panels.merge(masked); });
  context.m_adminDisabledFeatures.with([&](auto& settings) {
    for (auto& [name, enabled] : features) settings[name] = std::move(enabled);
  });
}

bool ITAdminPreferences::parseAndStoreServiceXmls(ApplicationContext& context, const std::string& bundle,
                                                  std::string& identityPayload) {
  const XmlReader services(bundle);
  const auto elements = services ? services.nodes("//services/service") : std::vector<XmlNode>{};
  if (elements.empty()) {
    kLog.warn("initWithXMLString failed in parseAndStoreServiceXmls...");
    return false;
  }

  // Each answer is read from its own element, so that a service's name never becomes part of a query.
  for (const XmlNode& service : elements) {
    const std::string name = service.text("@name");
    if (const std::string payload = service.text("payload"); !payload.empty()) {
      context.m_servicePayloads.with([&](auto& payloads) { payloads[name] = payload; });
      continue;
    }
    kLog.warn("parseAndStoreServiceXmls: payload node not found. checking for error node");
    if (const std::string error = service.node("error").xml(); !error.empty()) {
      context.m_serviceErrors.with([&](auto& errors) { errors[name] = error; });
    } else {
      kLog.warn("parseAndStoreServiceXmls: payload and error node not found");
    }
  }

  const auto identity = context.m_servicePayloads.with([](const auto& payloads) {
    const auto found = payloads.find("tollan");
    return found == payloads.end() ? std::optional<std::string>() : found->second;
  });
  if (!identity) {
    kLog.warn("parseAndStoreServiceXmls: tollan profile not found");
    return false;
  }
  identityPayload = *identity;
  return true;
}
