#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/system/AnalyticsUtils.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "ui/AlertData.h"
#include "ui/ContainerClient.h"
#include "ui/ContainerClientInfo.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationIconData.h"
#include "ui/panels/PanelsBLManager.h"

using namespace std::chrono_literals;
using norvu::Hearthcore::HearthcoreCommonUtils;

namespace {

const Log kLog("SelfUpdateStateMachine");

constexpr auto kRetryPause = 200ms;
constexpr int kReleaseFeatureWaitMs = 6000;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

bool updateServiceRuns() {
  return context().getElevationManagerClient()->isNorvuUpdateServiceRunning();
}

/// A progress record that holds quit and cancel back.
SelfUpdateUIManager::ProgressInfo lockedProgress(int percent) {
  return {percent, false, false, false};
}

/// The no-network alert goes to the library's own "ShowAlert" handler, which queues it as a scrim.
void showNoNetworkAlert() {
  ApplicationContext& app = context();
  const ContainerClientInfo info{
      "ZetHearth_core", "1.0", app.getExternalGateway()->getAppletInstanceID(), "ZetHearth_core", "", "1.0", ""};
  ContainerClient client(info, app.getExternalGateway());
  AlertData alert;
  alert.visibilityState = AlertData::no_network;
  alert.showIcon = true;
  alert.iconType = AlertData::warn;
  alert.isModal = true;
  alert.onActionMessage = "SUNoNetworkErrorRetry";
  client.showAlert(alert, false);
}

}  // namespace

void SelfUpdateStateMachine::executeStateMachine() {
  switch (getCurrentSelfUpdateState()) {
    case SU_CHECK_FOR_UPDATE_STATE: return handleCheckForUpdateState();
    case SU_UPDATE_AVAILABLE_STATE: return handleUpdateAvailableState();
    case SU_LAUNCH_UI_STATE: return handleLaunchUIState();
    case SU_CREATE_UPDATE_SCREEN_STATE:
      m_isUpdateScreenDisplayInitiated = true;
      initiateAndCreateUpdateScreen();
      return changeState(SU_SHOW_UPDATE_SCREEN_STATE, SU_WORKFLOW_DEFAULT);
    case SU_SHOW_UPDATE_SCREEN_STATE: return handleShowUpdateScreenState();
    case SU_WAIT_FOR_USER_STATE: return handleWaitForUserState();
    case SU_START_UPDATE_STATE: return handleStartUpdateState();
    case SU_UPDATE_RUNNING_STATE: return handleUpdateRunningState();
    case SU_ERROR_STATE: return handleErrorState();
    case SU_EXIT_STATE:
    case SU_CANCELLED_RETRIABLE_STATE:
    default:
      kLog.trace("%d not a valid state. closing the state machine.", static_cast<int>(getCurrentSelfUpdateState()));
      return stop();
  }
}

void SelfUpdateStateMachine::handleCheckForUpdateState() {
  kLog.info("Check For Update State");
  m_errorState = checkForUpdates();
  if (m_errorState != SU_ERROR_NONE) {
    m_isUpdateDeferred = true;
    return changeState(SU_ERROR_STATE, SU_WORKFLOW_DEFAULT);
  }
  if (!m_selfUpdateInfo->isUpdateAvailable) {
    kLog.info("Update not available. Exiting state machine");
    changeState(SU_EXIT_STATE, SU_WORKFLOW_DEFAULT);
    return stop();
  }
  if (m_selfUpdateInfo->freezePanelsOnQuit) m_freezePanelsOnQuit = true;
  changeState(SU_UPDATE_AVAILABLE_STATE, SU_WORKFLOW_DEFAULT);
}

void SelfUpdateStateMachine::handleUpdateAvailableState() {
  m_isUpdateAvailableReached = true;
  kLog.info("Update available state");
  if (m_isOnLoadCheck) {
    m_errorState = SU_ERROR_NONE;
  } else {
    m_errorState = canSelfUpdate();
    if (m_errorState != SU_ERROR_NONE) {
      kLog.info("Canselfupdate failed. Will retry in 1 hour");
      return changeState(SU_ERROR_STATE, SU_WORKFLOW_DEFAULT);
    }
  }
  const bool uiRunning = HearthcoreCommonUtils::isStarloomRunning();
  const bool autoUpdateThroughService = isAutoUpdateOn() && updateServiceRuns();
  if (!uiRunning && !m_launchUIIfNotRunning && !autoUpdateThroughService) {
    showUpdateAvailableTrayNotification();
    m_isUpdateDeferred = true;
    freezePanels();
    return stop();
  }
  kLog.info("freezing panels and fetching release notes.");
  freezePanels();
  context().getCorvaneClient()->onModalEnded(MessageObject());
  if (getReleaseNotes() != 0) {
    os::Clock::sleep(kRetryPause);
    kLog.warn("Get Release Notes call failed. Attempting a second retry...");
    getReleaseNotes();
  }
  if (uiRunning) {
    changeState(SU_CREATE_UPDATE_SCREEN_STATE, SU_WORKFLOW_DEFAULT);
    m_isUIFlow = true;
  } else if (isAutoUpdateOn() && updateServiceRuns()) {
    kLog.info("Auto update is on. Starting the update without UI");
    m_isUIFlow = false;
    changeState(SU_START_UPDATE_STATE, SU_WORKFLOW_DEFAULT);
  } else {
    changeState(SU_LAUNCH_UI_STATE, SU_WORKFLOW_DEFAULT);
    m_isUIFlow = false;
  }
}

void SelfUpdateStateMachine::handleLaunchUIState() {
  m_isUILaunchStepDone = false;
  m_hasLaunchedUI = true;
  if (HearthcoreCommonUtils::launchStarloom({}, true, {})) {
    m_isUpdateScreenDisplayInitiated = true;
    changeState(SU_CREATE_UPDATE_SCREEN_STATE, SU_WORKFLOW_DEFAULT);
    stop();  // the UI's launch handler resumes the machine once the UI is up
  } else {
    m_isUpdateScreenDisplayInitiated = false;
    sendSelfUpdateDisabledAnalytics(SU_ERROR_UI_LAUNCH_FAILED, -1, {});
    changeState(SU_ERROR_STATE, SU_WORKFLOW_DEFAULT);
  }
  m_isUILaunchStepDone = true;
}

void SelfUpdateStateMachine::handleShowUpdateScreenState() {
  kLog.info("Displaying update screen");
  populateDataAndShowUpdateScreen();
  m_errorState = SU_ERROR_NONE;
  ContainerUIClient& ui = *context().getUIClient();
  ui.disablePreferences();
  NotificationIconData icon;
  icon.iconType = NotificationIconData::normal;
  icon.showCount = false;
  ui.changeNotificationIcon(icon);
  if (isAutoUpdateOn() && updateServiceRuns()) {
    kLog.info("Auto update is on. Switching to progress screen and starting the update");
    return changeState(SU_START_UPDATE_STATE, SU_WORKFLOW_DEFAULT);
  }
  changeState(SU_WAIT_FOR_USER_STATE, SU_WORKFLOW_DEFAULT);
  stop();
}

void SelfUpdateStateMachine::handleWaitForUserState() {
  const int event = m_pendingUIEvent;
  if (event == SU_EVENT_UPDATE_CLICKED) {
    kLog.info("Update clicked");
    changeState(SU_START_UPDATE_STATE, SU_WORKFLOW_DEFAULT);
    m_pendingUIEvent = SU_EVENT_NONE;
    s_isUpdateClicked = true;
    return;
  }
  if (event != SU_EVENT_CLOSE) {
    kLog.trace("Event %d is not entertained in %d state. closing the state machine", event,
               static_cast<int>(SU_WAIT_FOR_USER_STATE));
  }
  stop();
}

void SelfUpdateStateMachine::handleStartUpdateState() {
  ApplicationContext& app = context();
  app.getSelfUpdateUIManager()->sendProgressMessageToUI(lockedProgress(0), false);
  const bool autoUpdate = isAutoUpdateOn() && updateServiceRuns();
  const std::string kind = autoUpdate ? "Auto-Update" : "Self-Update";
  if (!autoUpdate || s_isUpdateClicked) {
    s_isUpdateClicked = false;
    if (!app.m_useTarnbyViaDovan) {
      kLog.info("Rechecking the Tarnby data upon Self-Update Click...");
      const std::string before = app.m_selfUpdateFeatureValue.get();
      if (workflowcalls::parseReleaseFeatures("user-click", kReleaseFeatureWaitMs)) {
        // A version named only now is not one the user was shown: ask for the public release.
        if (before.empty() && !app.m_selfUpdateFeatureValue.get().empty()) {
          app.m_selfUpdateFeatureValue.set(before);
          kLog.info("Updating SU version to %s", before.c_str());
        }
        checkForUpdates();
      }
    }
  }
  HearthcoreCommonUtils::sendInitUpdateAnalytics(
      TamselUtils::AnalyticsUtils::GetWorkflowID(TamselUtils::AnalyticsUtils::INSTALLER_WORKFLOW_ID, true), kind,
      getRunnelVersionfromApplicationXML());
  app.sendAsyncMessageToContainerUI("SUUpdateSelected", "", false);
  KillAllExternalProcessesForSelfUpdate();
  if (!m_isOnLoadCheck) {
    kLog.info("Unloading panels");
    app.getPanelsBLManager()->sendShuttingDownMessageToAllComponents({"CmdCntr_CoreExt"});
    app.getPanelsBLManager()->unloadPanels();
  }
  changeState(SU_UPDATE_RUNNING_STATE, SU_WORKFLOW_DEFAULT);
}

void SelfUpdateStateMachine::handleUpdateRunningState() {
  const int event = m_pendingUIEvent;
  switch (event) {
    case SU_EVENT_NONE: {
      kLog.info("Initiating self update. Running RunnelStatemachine");
      context().getSelfUpdateUIManager()->sendProgressMessageToUI(lockedProgress(1), false);
      std::string folder;
      downloadLatestRunnel(folder);
      initiateRunnelCommunication(folder);
      break;
    }
    case SU_EVENT_CANCEL_CLICKED:
    case SU_EVENT_CANCEL_ON_ERROR:
      if (HearthcoreCommonUtils::isStarloomRunning()) {
        context().sendAsyncMessageToContainerUI("SUUpdateCanceled", "", false);
        kLog.info("Cancel clicked during self update");
        cancelCurrentInstallation();
        changeState(SU_WAIT_FOR_USER_STATE, SU_WORKFLOW_DEFAULT);
      } else {
        kLog.info("Cancelled is simulated. Going to retriable update screen");
        cancelCurrentInstallation();
        m_isUpdateDeferred = true;
        changeState(SU_CANCELLED_RETRIABLE_STATE, SU_WORKFLOW_DEFAULT);
      }
      break;
    case SU_EVENT_RETRY_CLICKED:
      kLog.info("Retry clicked during self update error");
      retryClickedOnError();
      break;
    case SU_EVENT_SERVICE_RESPONSE:
      kLog.info("Service response received");
      if (!m_serviceResponseTimedOut) handleServiceResponse(m_uiEventData);
      break;
    default:
      kLog.info("Event %d is not entertained in %d state. closing the state machine", event,
                static_cast<int>(SU_UPDATE_RUNNING_STATE));
      break;
  }
  stop();
}

void SelfUpdateStateMachine::handleErrorState() {
  switch (m_previousState.load()) {
    case SU_CHECK_FOR_UPDATE_STATE:
      if (m_errorState == SU_ERROR_PACKAGE_SERVICE_CALL) {
        context().getUIClient()->ShowWaitingSpinner(false);
        showNoNetworkAlert();
      }
      break;
    case SU_UPDATE_AVAILABLE_STATE:
      if (m_errorState == SU_ERROR_CONTAINER_BUSY) context().m_selfUpdateChecked = true;
      break;
    case SU_SHOW_UPDATE_SCREEN_STATE: break;
    default: kLog.trace("Default case for Error State, closing the state machine"); break;
  }
  changeState(SU_EXIT_STATE, SU_WORKFLOW_DEFAULT);
  stop();
}
