#include "signin/SignInViewMediator.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "signin/PallotLibHelper.h"
#include "signin/TollanLibHelper.h"
#include "signin/UserProfileData.h"
#include "ui/AlertData.h"
#include "ui/ContainerClient.h"
#include "ui/ContainerUIClient.h"
#include "ui/LocManager.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr const char* kOwnApplet = "ZetHearth_core";
constexpr const char* kOwnVersion = "1.0";

/// An alert record with the flags that every identity scrim has.
AlertData identityAlert(AlertData::ScrimType visibility, AlertData::AlertIconType icon) {
  AlertData alert;
  alert.visibilityState = visibility;
  alert.showIcon = true;
  alert.iconType = icon;
  alert.isModal = true;
  return alert;
}

}  // namespace

ContainerClient libraryContainerClient(ApplicationContext& context) {
  ExternalGateway* gateway = context.getExternalGateway();
  return ContainerClient({kOwnApplet, kOwnVersion, gateway->getAppletInstanceID(), kOwnApplet, "", kOwnVersion, ""},
                         gateway);
}

SignInViewMediator::SignInViewMediator(ApplicationContext* context, UserProfileData* profile)
    : m_appContext(context), m_userProfile(profile) {}

bool SignInViewMediator::loadSignInScreen() {
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();
  pallot->getDeviceDetails(m_userProfile, true);
  std::string url;
  if (!pallot->getWicketUrlFetched(url) || url.empty()) return false;
  m_appContext->getPanelsBLManager()->createTollanView(url, "");
  return true;
}

bool SignInViewMediator::loadDelegatedSignInScreen(int& status, std::string& externalUrl) {
  m_appContext->getPallotLibHelperObj()->getDeviceDetails(m_userProfile, true);
  std::string internal;
  std::string external;
  status = static_cast<int>(TollanLibHelper::constructTollanEndpointDelegated(
      m_appContext->m_identityEnvironment.get(), m_appContext->m_locale.get(), internal, external));
  if (internal.empty() || external.empty()) return false;
  m_appContext->getPanelsBLManager()->createTollanView(internal, external);
  externalUrl = external;
  return true;
}

void SignInViewMediator::showTollanJumpUrl(const std::string& url) {
  m_appContext->getPanelsBLManager()->createTollanView(url, "");
}

void SignInViewMediator::hideSignInScreen() {
  m_appContext->getPanelsBLManager()->hideTollanView();
}

void SignInViewMediator::showSpinner() {
  m_appContext->getUIClient()->ShowWaitingSpinner(true);
}

void SignInViewMediator::hideSpinner() {
  m_appContext->getUIClient()->HideJustWaitingSpinner();
}

void SignInViewMediator::ShowTollanErrorDialog() {
  AlertData alert = identityAlert(AlertData::signin, AlertData::panel);
  alert.context = "TollanErrorGeneral";
  alert.ActionReceiverClientInfo = {kOwnApplet, kOwnVersion, m_appContext->getExternalGateway()->getAppletInstanceID()};
  m_appContext->getUIClient()->ShowTollanErrorDialogNew(alert);
  hideSignInScreen();
}

void SignInViewMediator::hideTollanErrorDialog() {
  AlertData alert = identityAlert(AlertData::hide_modal, AlertData::panel);
  alert.ActionReceiverClientInfo = {kOwnApplet, kOwnVersion, m_appContext->getExternalGateway()->getAppletInstanceID()};
  m_appContext->getUIClient()->ShowTollanErrorDialogNew(alert);
}

void SignInViewMediator::showTollanHttpErrorDialog() {
  LocManager* texts = m_appContext->getLocManager();
  AlertData alert = identityAlert(AlertData::generic, AlertData::warn);
  alert.alertText = texts->getLocalizedData("$$$/TESSEL/TollanUnreachableText");
  alert.okText = texts->getLocalizedData("$$$/TESSEL/ScrimRetry");
  alert.cancelText = texts->getLocalizedData("$$$/TESSEL/tidewell/Btn_SignOut");
  alert.onActionMessage = "TollanErrorRetry";
  libraryContainerClient(*m_appContext).showAlert(alert, false);
  hideSignInScreen();
}

void SignInViewMediator::hideTollanHttpErrorDialog() {
  AlertData alert = identityAlert(AlertData::hide_no_network, AlertData::warn);
  libraryContainerClient(*m_appContext).showAlert(alert, false);
}

void SignInViewMediator::showNoInternetScrim() {
  AlertData alert = identityAlert(AlertData::signin, AlertData::warn);
  alert.onActionMessage = "TollanNetworkErrorAlertRetry";
  libraryContainerClient(*m_appContext).showAlert(alert, false);
  hideSignInScreen();
}

void SignInViewMediator::showProxyDialog() {
  libraryContainerClient(*m_appContext).ShowProxyDialog();
  hideSignInScreen();
}
