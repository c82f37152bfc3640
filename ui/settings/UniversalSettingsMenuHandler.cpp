/*
 * Turns clicks in the settings menu into actions and carries out the quit of the UI or of the
 * whole service. A click is first reported to analytics, then looked up in a table whose entries
 * message the container, the panels manager or this library itself. uiQuit closes the UI alone.
 * blQuit first lets the panels vote, then shuts down partners, panels and the periodic thread in a
 * fixed order before telling the host process. The flags m_voting and m_quitting, checked under
 * m_quitMutex, keep a second quit from running alongside the first.
 */
#include "ui/UniversalSettingsMenuHandler.h"

#include <map>

#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerWrapper.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "ui/ErrorDialogManager.h"
#include "ui/JSManager.h"
#include "ui/LocManager.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"UniversalSettingsMenuHandler"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// An asynchronous message to this library itself; the host delivers it back.
void sendToLibrary(const std::string& name, const std::string& payload) {
  ExternalGateway* gateway = context().getExternalGateway();
  // The message carries this library's own instance id, so it is addressed to this instance in
  // particular.
  gateway->sendAsyncMessageToApplet(name, payload, "ZetHearth_core", "1.0", gateway->getAppletInstanceID());
}

/// An event for the signed-in user, unless `forUser` is false.
void trackEvent(const std::string& name, const AnalyicsClient::AnalyticsMoreInfo& moreInfo,
                const AnalyicsClient::Attributes* attributes, bool forUser = true) {
  ApplicationContext& app = context();
  const std::string userGuid = forUser ? app.getUserProfile()->getUserID() : "";
  AnalyicsClient(&app).trackEvent(name, moreInfo, attributes, userGuid, "NULL_SUB_CODE", false);
}

}  // namespace

void UniversalSettingsMenuHandler::handleMenuItemClick(const std::string& itemId) {
  kLog.trace("handleMenuItemClick...");
  // Reported before the lookup, so ids without an entry in the table are recorded too, and a quit
  // click is reported before the quit begins.
  sendAnalytics(itemId);
  using Action = void (*)(UniversalSettingsMenuHandler&);
  // Built on the first click and then reused. The lambdas capture nothing, which lets them convert
  // to plain function pointers; the menu object has to be passed in as an argument.
  static const std::map<std::string, Action, std::less<>> kItems{
      {"GO_OFFLINE", [](UniversalSettingsMenuHandler& menu) { menu.goOffline(); }},
      {"MANAGE_ACCOUNT", [](UniversalSettingsMenuHandler& menu) { menu.manageAccount(); }},
      {"LOG_COLLECTOR", [](UniversalSettingsMenuHandler& menu) { menu.openLogCollectorLink(); }},
      {"HELP", [](UniversalSettingsMenuHandler& menu) { menu.help(); }},
      {"OPEN_AS_WINDOW", [](UniversalSettingsMenuHandler& menu) { menu.openAsWindow(); }},
      {"QUIT_ZET",
       [](UniversalSettingsMenuHandler& menu) {
         // Only in state 0 does the UI quit directly. In any other state the self-update workflow
         // receives the close event first, and then onQuitClickSU is sent to the library, so
         // uiQuit is not called from here.
         if (SelfUpdateStateMachine::getInstance()->getCurrentSelfUpdateState() == 0) {
           menu.uiQuit("");
           return;
         }
         SelfUpdateStateMachine::getInstance()->resumeSelfUpdateWorkFlow(SU_EVENT_CLOSE, "");
         sendToLibrary("onQuitClickSU", "");
       }},
      {"RELAUNCH",
       [](UniversalSettingsMenuHandler& /*menu*/) {
         kLog.trace("relaunch Menu Item Clicked...");
         context().sendAsyncMessageToContainerUI("ShowReLaunchDialog", "", true);
         context().getErrorDialogManager()->clearOrangeBarShown();
       }},
  };
  // An id that is not in the table does nothing further.
  if (const auto item = kItems.find(itemId); item != kItems.end()) item->second(*this);
}

// Sends the gear menu event for every click, without a user id, and a second ingest event for the
// ids in kIngestSubtypes. HELP therefore yields one event and QUIT_ZET two. A reply other than
// "true" to the visibility question is reported as "Taskbar".
bool UniversalSettingsMenuHandler::sendAnalytics(const std::string& itemId) {
  const bool fromApplication = context().sendSyncMessageToContainerUI("IsYarrowVisible", "", false) == "true";
  const AnalyicsClient::Attributes attributes{{"Menu_Click", itemId},
                                              {"Menu_Source", fromApplication ? "Application" : "Taskbar"}};
  trackEvent("TESSEL_PREFERENCES_GEARMENU", {}, &attributes, false);
  static const std::map<std::string, std::string, std::less<>> kIngestSubtypes{{"PREFERENCES", "preferences"},
                                                                               {"QUIT_ZET", "quit"}};
  if (const auto subtype = kIngestSubtypes.find(itemId); subtype != kIngestSubtypes.end()) {
    const AnalyicsClient::Attributes fields{{"event.workflow", "Settings"},
                                            {"event.subcategory", "Menu"},
                                            {"event.type", "click"},
                                            {"event.subtype", subtype->second}};
    ApplicationContext& app = context();
    AnalyicsClient(&app).trackIngestEvent(&fields, "");
  }
  return true;
}

void UniversalSettingsMenuHandler::goOffline() {
  kLog.trace("goOffline...");
  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  moreInfo.syncAction = "TurnOFF";
  moreInfo.actionTriggeredFrom = "Settings";
  trackEvent("TESSEL_SYNC_ACTION_AND_STATE", moreInfo, nullptr);
  // CorvaneClient::goingOffline does nothing.
}

// A URL set in the preferences wins; the localized one is used only when that property is empty.
void UniversalSettingsMenuHandler::manageAccount() {
  std::string url = context().getPrefsManager()->getNamespaceProperty("tessel.container", "ManageAccountURL", "");
  if (url.empty()) url = context().getLocManager()->getLocalizedData("$$$/TESSEL/ManageAccountURL");
  sendToLibrary("LaunchTollanJumpURL", url);
}

void UniversalSettingsMenuHandler::openLogCollectorLink() {
  const std::string url = context().getLocManager()->getLocalizedData("$$$/TESSEL/LogCollectorURL");
  // A non-empty access token is what counts as signed in here, and it decides whether the link is
  // opened with needSSO.
  const bool signedIn = !context().getUserProfile()->getAccessToken().empty();
  sendToLibrary("OpenURL", XmlBuilder("message").add("url", url).add("needSSO", signedIn ? "true" : "false").str());
}

void UniversalSettingsMenuHandler::help() {
  kLog.trace("help...");
  context().getPanelsBLManager()->openHelpLink();
}

void UniversalSettingsMenuHandler::openAsWindow() {
  kLog.trace("openAsWindow...");
  context().getPanelsBLManager()->openAsWindow();
}

// The JS side hears of the quit before the container is told to close. The XML is passed on
// unread, and the service itself keeps running.
bool UniversalSettingsMenuHandler::uiQuit(const std::string& xml) {
  kLog.info("Starloom UI Quit...");
  ApplicationContext& app = context();
  app.getJSManager()->onUIQuitEvent();
  app.sendAsyncMessageToContainerUI("QuitUI", xml, true);
  app.getErrorDialogManager()->clearOrangeBarShown();
  return true;
}

// Returns false when a quit or a vote is already under way or the panels refuse, and in those
// cases nothing has been shut down. Returns true once the whole sequence has run.
bool UniversalSettingsMenuHandler::blQuit(const std::string& xml) {
  kLog.info("Norvu Desktop Service Quit...");
  ApplicationContext& app = context();
  {
    // One request at a time gets past the flag. The panels may ask to quit from inside their vote, on this very
    // thread: that request finds the vote under way and is refused instead of waiting for itself.
    const std::lock_guard lock(m_quitMutex);
    if (app.m_quitting || m_voting) return false;
    const XmlReader request(xml);
    // A forced quit skips the vote, so the panels cannot refuse it.
    if (request.text("//forceQuit") != "true") {
      m_voting = true;
      const bool allowed = app.getPanelsBLManager()->shouldQuit();
      // Cleared whatever the outcome, so that a refused quit can be requested again later.
      m_voting = false;
      if (!allowed) {
        kLog.trace("CanQuit returned False. Ignoring the Quit message...");
        return false;
      }
    }
    // Set before the mutex is released: a request waiting for the vote to end then sees the flag
    // and returns false. It is not cleared again in this method.
    app.m_quitting = true;
  }
  // Parsed again because the first reader ended with the locked block.
  const XmlReader request(xml);
  const SignInStateMachine& signIn = *app.getSignInStateMachineObj();
  // Quitting while the login screen waits for the user is also reported as the action taken at
  // sign-in.
  if (signIn.getCurrentSignInState() == SignInStateMachine::WAITING_USER_SIGN_IN_RESPONSE &&
      signIn.getCurrentTollanScreen() == "login") {
    AnalyicsClient::AnalyticsMoreInfo moreInfo;
    moreInfo.signInActionTaken = "Quit";
    trackEvent("TESSEL_SIGN_IN_ACTION", moreInfo, nullptr);
  }
  // Only the exact text "false" suppresses the quit event; another value, such as "no", still
  // sends it.
  if (request.text("//sendQuitAnalytics") != "false") trackEvent("TESSEL_QUIT", {}, nullptr);
  kLog.info("Inside blQuit: Terminating partner processes");
  app.m_run = false;
  app.getCorvaneClient()->shuttingDown();
  app.getCmdCntrClient()->sendMessageToCmdCntr("shelvans.service.TerminateServiceRequest", "", "SHELVAN", "", "");
  app.getCorvaneClient()->terminateApplicationWithId("Pelto", "Norvu_PeltoProcess.node",
                                                     "peltoprocess.TerminateServiceRequest", companionTries);
  kLog.info("Inside blQuit: Initiating shutdown");
  // The components are told while the panels are still loaded; after unloadPanels those panels
  // could no longer react.
  app.getPanelsBLManager()->sendShuttingDownMessageToAllComponents({});
  kLog.info("Inside blQuit: Unloading panels");
  app.getPanelsBLManager()->unloadPanels();
  app.getJSManager()->onShutdownWorkflow();
  app.resetBackoffDataMap();
  // SignInStateMachine::shutDown does nothing.
  kLog.info("Inside blQuit: Unloading Pindle applet");
  // Raised before the periodic thread is stopped, and the wait is skipped when there is no such
  // thread.
  app.m_stop = true;
  if (app.m_periodicThread.get()) {
    kLog.info("Inside blQuit: Waiting for thread to finish");
    app.stopPeriodicThread();
  }
  // The host expects this very text.
  app.sendMessageToProcessExe("Quit", "</Quit>", true, true);
  kLog.info("Starloom Complete Quit successfull..");
  return true;
}
