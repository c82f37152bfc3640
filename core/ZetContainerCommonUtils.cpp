#include "core/ZetContainerCommonUtils.h"

#include <algorithm>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "os/KnownFolders.h"
#include "os/Settings.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/profile/UserProfileData.h"

using TamselUtils::FileUtils;

namespace {

constexpr const char* kDefaultLocale = "en_US";
constexpr const char* kServiceConfigFile = "/Tamsel/Configs/ServiceConfig.xml";
constexpr const char* kHostPage = "resources/legacy/host/host.html";

/// Command-line elements that describe this launch only and are not handed on.
constexpr const char* kLaunchOnlyArguments[] = {"instance", "appID", "appVersion", "closeWindow"};

}  // namespace

std::string ZetContainerCommonUtils::hostResourceFolder() {
  const std::string bundle = os::mainBundlePath();
  return bundle.ends_with(".app") ? bundle + "/Contents/Resources" : bundle;
}

bool ZetContainerCommonUtils::getLocale(std::string& locale) {
  locale.clear();
  if (ApplicationContext::InstanceExists()) {
    ExternalGateway& gateway = *ApplicationContext::GetInstance()->getExternalGateway();
    MessageObject request;
    request.targetType = "Applet";
    request.targetID = "LocManager_CoreExt";
    request.targetVersion = "1.0";
    request.message = "GetLocaleForApplet";
    request.xmlData = XmlBuilder("localize")
                          .add("appletID", gateway.getAppletID())
                          .add("appletVersion", gateway.getAppletVersion())
                          .add("path", hostResourceFolder() + "/Dictionary")
                          .pretty();
    locale = gateway.sendSyncMessageToApplet(request);
  }
  if (!locale.empty()) return true;
  locale = kDefaultLocale;
  return false;
}

bool ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(std::vector<std::string>& arguments,
                                                                  const std::vector<std::string>& existing) {
  const XmlReader commandLine(ApplicationContext::GetInstance()->getCmdArgsXml());
  if (!commandLine) return true;
  for (const auto& [name, text] : commandLine.childTexts()) {
    if (std::ranges::find(kLaunchOnlyArguments, name) != std::end(kLaunchOnlyArguments)) continue;
    std::string argument = "--" + name + "=" + text;
    if (std::ranges::find(existing, argument) == existing.end()) arguments.push_back(std::move(argument));
  }
  return true;
}

bool ZetContainerCommonUtils::getServiceConfigXMLString(std::string& xml) {
  std::string path;
  if (!FileUtils::GetDirectoryPath(FileUtils::kNorvuCommon, path)) return false;
  return FileUtils::LoadContentOfFileAtPath(path + kServiceConfigFile, xml);
}

bool ZetContainerCommonUtils::getInitConfigXML(std::string& xml, bool flag) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::string serviceConfig;
  getServiceConfigXMLString(serviceConfig);
  std::string profile;
  if (UserProfileData* user = context.getUserProfile()) user->getProfileData(profile, nullptr);
  const std::string documents[] = {context.getHostInitXml(flag), context.getPanelInitDataXml(),  serviceConfig,
                                   context.getZetConfigXMLStr(), context.m_userContextXml.get(), profile};

  XmlBuilder data("data");
  if (const XmlReader panelData(xml); !xml.empty() && panelData) {
    for (const char* query : {"//serverPanelsData", "//merrowPanelsData"}) {
      if (const XmlNode found = panelData.node(query)) data.addXml(found.xml());
    }
  }
  for (const std::string& text : documents) {
    if (const XmlReader document(text); !text.empty() && document) data.addXml(document.xml());
  }
  xml = data.pretty();
  return true;
}

bool ZetContainerCommonUtils::getHostHTMLPath(std::string& path) {
  if (!FileUtils::PathExists(path)) {
    FileUtils::GetDirectoryPath(FileUtils::kStarloomUtilitiesAlt, path);
    FileUtils::AppendPath(path, "ORRIN");
  }
  FileUtils::AppendPath(path, kHostPage);
  return FileUtils::PathExists(path);
}

namespace {

bool isDefault(const XmlNode& node) {
  return node.text("isDefault") == "true";
}

}  // namespace

bool ZetContainerCommonUtils::parsePanelsMetaDataXML(const std::string& xml, const bool& filterOldApplets,
                                                     std::string& defaultPanelId, std::string& visiblePanelsId,
                                                     std::set<std::string>& hiddenPanelIds, bool& shouldReload,
                                                     std::set<std::string>& hiddenPanelNames, std::string& hostPath) {
  const XmlReader metadata(xml);
  if (!metadata) return false;
  std::string reload = metadata.text("//shouldReload");
  if (reload != "true" && metadata.text("//isFirstTime") == "true") reload = "null";
  if (reload == "false") return false;

  hiddenPanelIds.clear();
  defaultPanelId.clear();
  hiddenPanelNames.clear();
  if (reload == "true") {
    hostPath = metadata.text("//host/path");
    StringUtils::Replace(hostPath, "{BaseURL}", "https://" + os::settings()->staticContentHost);
  }
  metadata.read("//xmldata/visiblePanels/id", visiblePanelsId);

  for (const XmlNode& group : metadata.nodes("//xmldata/visiblePanels")) {
    if (!defaultPanelId.empty()) break;
    if (!isDefault(group)) continue;
    defaultPanelId = group.text("id");
    const XmlReader copy(group.xml());
    for (const XmlNode& panel : copy.nodes("//visiblePanels/panels")) {
      if (!isDefault(panel)) continue;
      defaultPanelId = panel.text("id");
      break;
    }
  }

  for (const XmlNode& hidden : metadata.nodes("//xmldata/hiddenPanels")) {
    const std::string id = hidden.text("id");
    const std::string name = hidden.text("panelName");
    if (!name.empty() && !(filterOldApplets && hidden.text("type") == "OldApplet")) hiddenPanelNames.insert(name);
    if (!id.empty()) hiddenPanelIds.insert(StringUtils::ToLower(id));
  }
  shouldReload = reload == "true";
  return true;
}
