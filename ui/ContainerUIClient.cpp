#include "ui/ContainerUIClient.h"

#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "ui/AlertData.h"
#include "ui/ErrorDialogManager.h"

namespace {

constexpr Log kLog{"ContainerUIClient"};
constexpr const char* kNoData = "<container/>";

using Command = ContainerClient::Command;

// Its own commands; the main-thread flag is forced anyway.
constexpr Command kShowUpdateDialog{"ShowUpdateDialog", true, true, false};
constexpr Command kShowWaitingSpinner{"ShowWaitingSpinner", true, true, false};
constexpr Command kHideWaitingSpinner{"HideWaitingSpinner", true, true, false};
constexpr Command kHideWaitingSpinner2{"HideWaitingSpinner2", false, true, false};
constexpr Command kShowTollanErrorDialog{"ShowTollanErrorDialog", true, true, false};
constexpr Command kShowProxyDialog{"ShowProxyDialog", true, true, false};
constexpr Command kIsMenuItemWithContextEnabled{"IsMenuItemWithContextEnabled", false, true, false};

// The package-service failure: the update machine then shows its own no-network alert.
constexpr int kSelfUpdateServiceError = 3;

}  // namespace

ContainerUIClient::ContainerUIClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway)
    : ContainerClient(info, gateway) {
  m_stampRecords = false;
}

std::string ContainerUIClient::sendMessageFromClient(const std::string& name, const std::string& data, bool isAsync,
                                                     bool /*mainThread*/, bool useAlternateTarget) {
  return ContainerClient::sendMessageFromClient(name, data, isAsync, true, useAlternateTarget);
}

bool ContainerUIClient::showAlert(AlertData& alert) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  SelfUpdateStateMachine* selfUpdate = context->getSelfUpdateStateMachineObj();
  if (selfUpdate->getCurrentSelfUpdateState() != 0 && selfUpdate->getCurrentSUErrorState() != kSelfUpdateServiceError &&
      alert.visibilityState != AlertData::hide_modal) {
    kLog.info("Self Update Workflow is running so ignoring ShowAlert from any panel.");
    return false;
  }
  context->getErrorDialogManager()->showScrimDialog(alert);
  return true;
}

bool ContainerUIClient::showAlertToContainerUI(AlertData& alert) {
  ContainerClient::showAlert(alert, true);
  return true;
}

bool ContainerUIClient::ShowContinueOfflineBar(AlertData& alert) {
  ContainerClient::ShowContinueOfflineBar(alert);
  return true;
}

bool ContainerUIClient::showWaitingSpinnerToUI() {
  ContainerClient::showWaitingSpinnerToUI();
  return true;
}

bool ContainerUIClient::enableQuit() {
  if (m_quitEnabled.exchange(true)) return true;
  return ContainerClient::enableQuit();
}

bool ContainerUIClient::disableQuit() {
  if (!m_quitEnabled.exchange(false)) return true;
  return ContainerClient::disableQuit();
}

void ContainerUIClient::showUpdateDialog() {
  send(kShowUpdateDialog, kNoData);
}

void ContainerUIClient::ShowWaitingSpinner(bool show) {
  send(show ? kShowWaitingSpinner : kHideWaitingSpinner, kNoData);
}

void ContainerUIClient::HideJustWaitingSpinner() {
  send(kHideWaitingSpinner2, kNoData);
}

bool ContainerUIClient::ShowTollanErrorDialogNew(AlertData& alert) {
  return sendForTrue(kShowTollanErrorDialog, alert.toXmlString());
}

bool ContainerUIClient::ShowProxyDialogWithParams(const std::string& data) {
  return sendForTrue(kShowProxyDialog, data);
}

std::string ContainerUIClient::isMenuItemWithContextEnabled(const std::string& context) {
  return send(kIsMenuItemWithContextEnabled, context);
}
