/*
 * Passes the requests of panels on to the container UI and to the preference applet. Navigation
 * between tabs goes to the web container through toWebContainer, while most other requests go
 * synchronously through toContainer, whose reply some methods hand back. Quitting and opening as a
 * window use the asynchronous call instead. Preference reads are built as XML and travel through
 * the external gateway. Nothing is cached here, so a repeated call asks the host again.
 */
#include <string>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "ui/panels/PanelsBLManager.h"

namespace {

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The web UI names a panel's tab with "UI" where the panel's applet id has "BL"; the whole text is rewritten.
std::string toWebUINames(std::string text) {
  StringUtils::Replace(text, "BL", "UI");
  return text;
}

void toWebContainer(const char* name, const std::string& body) {
  context().sendMessageToJSContainerUI(name, body, false, true);
}

std::string toContainer(const char* name, const std::string& body = "", bool mainThread = false,
                        bool enableLog = true) {
  return context().sendSyncMessageToContainerUI(name, body, mainThread, enableLog);
}

}  // namespace

void PanelsBLManager::showTab(std::string tabRequest) {
  toWebContainer("ShowTabSilently", toWebUINames(std::move(tabRequest)));
}

void PanelsBLManager::showTabSilently(std::string tabRequest) {
  showTab(std::move(tabRequest));
}

// Sends the same message as showTab but leaves the text alone, so a request holding "BL" arrives
// with "BL". Callers must pass the names the web UI already uses.
void PanelsBLManager::switchTab(const std::string& tabRequest) {
  toWebContainer("ShowTabSilently", tabRequest);
}

void PanelsBLManager::routeToPath(std::string path) {
  toWebContainer("RouteToPath", toWebUINames(std::move(path)));
}

// The context pointer travels as text inside the XML. This method neither keeps nor owns it, and
// the container's reply is returned unchanged.
std::string PanelsBLManager::addTab(const std::string& panelName, void* panelContext) {
  std::string pointer;
  StringUtils::PtrToNativeStr(panelContext, pointer);
  return toContainer("AddNavButtons",
                     XmlBuilder("containerData").add("panelName", panelName).add("panelContext", pointer).str());
}

// The index goes out as decimal text, so 2 becomes "2"; it is not range-checked here.
void PanelsBLManager::ShowTabWithIndex(int index) {
  toContainer("ShowTabWithIndex", std::to_string(index));
}

std::string PanelsBLManager::quit(const std::string& xml) {
  return context().sendAsyncMessageToContainerUI("QuitUI", xml, true);
}

std::string PanelsBLManager::clickURButton() {
  return toContainer("ClickURButton");
}
std::string PanelsBLManager::clickBackButton() {
  return toContainer("ClickBackButton");
}
void PanelsBLManager::showPanelMenuBar() {
  toContainer("ShowPanelMenuBar");
}
void PanelsBLManager::hidePanelMenuBar() {
  toContainer("HidePanelMenuBar");
}
void PanelsBLManager::openHelpLink() {
  toContainer("OpenHelpLink");
}
void PanelsBLManager::openAsWindow() {
  context().sendAsyncMessageToContainerUI("OpenAsWindow", "", true);
}
// Unlike the other synchronous requests here, this one passes true for mainThread.
void PanelsBLManager::showWindow() {
  toContainer("ShowContainerWindow", "", true);
}
std::string PanelsBLManager::getOSLocale() {
  return toContainer("GetOSLocale");
}
std::string PanelsBLManager::getNetworkPreferences() {
  return toContainer("GetNetworkPreferences");
}

std::string PanelsBLManager::onNetworkPreferencesResponse(const std::string& xml) {
  // The proxy preferences may hold the proxy password: the host is asked not to log them.
  return toContainer("onNetworkPreferencesResponse", xml, false, false);
}

// The result has one entry per panel, in the order of allPanels(), so an empty menu list still
// takes its place.
std::vector<std::string> PanelsBLManager::GetMenuListFromAllPanels() {
  std::vector<std::string> menus;
  for (const Panel& panel : allPanels()) menus.push_back(panel->getMenuList());
  return menus;
}

// The "global" field is added only when asked for, and is absent rather than "false" otherwise.
// With global unset the request holds four fields: appID, key, default and encrypted.
std::string PanelsBLManager::getPreference(const std::string& appID, const std::string& key,
                                           const std::string& defaultValue, bool global) {
  XmlBuilder request("zetprefs");
  request.add("appID", appID).add("key", key).add("default", defaultValue).add("encrypted", "false");
  if (global) request.add("global", "true");
  return sendSyncMessageToPrefManager("GetValue", request.str());
}

std::string PanelsBLManager::sendSyncMessageToPrefManager(const std::string& name, const std::string& xml) {
  MessageObject message;
  message.targetID = "ZetPrefs_CoreExt";
  message.targetVersion = "1.0";
  message.message = name;
  message.xmlData = xml;
  return context().getExternalGateway()->sendSyncMessageToApplet(message);
}
