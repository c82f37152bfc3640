#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "ui/ErrorDialogManager.h"
#include "ui/JSManager.h"
#include "ui/panels/PanelsBLManager.h"

namespace {

constexpr Log kLog{"PanelsBLManager"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The user's id and whether the user asked for the sign-out.
std::string signOutBody() {
  return XmlBuilder("xmlData")
      .add("guid", context().getUserProfile()->getUserID())
      .add("explicit", context().m_explicitSignOut ? "1" : "0")
      .str();
}

std::string tollanView(const char* first, const std::string& firstValue, const char* second,
                       const std::string& secondValue) {
  return XmlBuilder("TollanViewXml").add(first, firstValue).addUnlessEmpty(second, secondValue).str();
}

void sendViewCommand(const char* name, const std::string& body) {
  kLog.trace("%s: %s", name, context().sendSyncMessageToContainerUI(name, body, true).c_str());
}

}  // namespace

void PanelsBLManager::signingOut() {
  const std::string body = signOutBody();
  context().sendMessageToCore("SigningOut", body, false, false);
  sendMessageToPanels("SigningOut", body, false);
  context().sendSyncMessageToContainerUI("SigningOut", "", false);
}

void PanelsBLManager::signedOut() {
  context().sendMessageToCore("SignOutComplete", "", false, false);
  sendMessageToPanels("SignedOut", "", false);
  context().sendSyncMessageToContainerUI("SignOutComplete", "", false);
  context().getErrorDialogManager()->dismissAllScrims();
}

void PanelsBLManager::signInComplete(bool foundToken, const std::string& proxyUser, const std::string& proxyPassword) {
  context().getJSManager()->onSignInCompleteEvent();
  const std::string body =
      XmlBuilder("SignInData")
          .add("foundToken", foundToken ? "true" : "false")
          .add(XmlBuilder("proxy-preferences").add("proxy-user", proxyUser).add("proxy-password", proxyPassword))
          .str();
  // The body holds the proxy password and the page's profile the access token: none of these is logged.
  kLog.trace("Sending SignInComplete to the core");
  context().sendMessageToCore("SignInComplete", body, false, false, false);
  std::string profileXml;
  context().getUserProfile()->getProfileData(profileXml, nullptr);
  context().getJSManager()->sendMessageToJS("SignInComplete", profileXml, false);
  sendMessageToPanels("SignInComplete", body, false, false);
  kLog.info("LoadTimeLogs: Inside PanelsBLManager::signInComplete Sending signInComplete to Container UI ");
  context().sendAsyncMessageToContainerUI("SignInComplete", "", false);
}

void PanelsBLManager::createTollanView(const std::string& url, const std::string& delegatedUrl) {
  sendViewCommand("ShowSignInWorkflow", tollanView("TollanUrl", url, "DelegatedUrl", delegatedUrl));
}

void PanelsBLManager::createType3TollanView(const std::string& parentView, const std::string& url) {
  sendViewCommand("CreateType3TollanView",
                  XmlBuilder("TollanViewXml").add("ParentViewPtr", parentView).add("TollanUrl", url).str());
}

void PanelsBLManager::showTollanView() {
  sendViewCommand("ShowTollanView", "");
}
void PanelsBLManager::hideTollanView() {
  sendViewCommand("HideTollanView", "");
}
void PanelsBLManager::showType3TollanView() {
  sendViewCommand("ShowType3TollanView", "");
}
void PanelsBLManager::hideType3TollanView() {
  sendViewCommand("HideType3TollanView", "");
}

std::string PanelsBLManager::CreateGeneralPrefsMetaData() {
  return context().sendSyncMessageToContainerUI("CreateGeneralPrefsMetaData", "", false);
}

void PanelsBLManager::createPrefsWindow(std::string& panelsMetadata) {
  XmlBuilder config("config");
  // A part that is empty or not XML has no root element, and is left out.
  for (const std::string& part : {CreateGeneralPrefsMetaData(), panelsMetadata}) {
    if (const XmlReader document(part); document) config.addXml(document.xml());
  }
  context().sendSyncMessageToContainerUI("CreatePreferenceWindow", config.str(), false);
  createGeneralPrefsView("");
  for (const Panel& panel : allPanels()) {
    if (panel->getHasPreference()) panel->createPrefsView();
  }
}

void PanelsBLManager::createGeneralPrefsView(const std::string& xml) {
  kLog.trace("CreateGeneralPrefsView: %s",
             context().sendSyncMessageToContainerUI("CreateGeneralPrefsView", xml, false).c_str());
}

void PanelsBLManager::ProcessFonts() {
  kLog.trace("ProcessFonts: %s", context().sendSyncMessageToContainerUI("ProcessFonts", "", true).c_str());
}

void PanelsBLManager::showPrefsWindow() {
  context().sendSyncMessageToContainerUI("ShowPreferenceWindow", "", false);
}
