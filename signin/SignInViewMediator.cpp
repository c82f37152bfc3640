#include "signin/SignInViewMediator.h"

#include "core/ApplicationContext.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanLibHelper.h"
#include "signin/UserProfileData.h"

// PENDING: every UI command below goes through the panel manager, the container UI client and the container
// client (alert records, the identity view, spinner, scrims and the proxy dialog) once those are built.

SignInViewMediator::SignInViewMediator(ApplicationContext* context, UserProfileData* profile)
    : m_appContext(context), m_userProfile(profile) {}

bool SignInViewMediator::loadSignInScreen() {
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();
  pallot->getDeviceDetails(m_userProfile, true);
  std::string url;
  if (!pallot->getWicketUrlFetched(url) || url.empty()) return false;
  // PENDING: PanelsBLManager::createTollanView(url, "")
  return true;
}

bool SignInViewMediator::loadDelegatedSignInScreen(int& status, std::string& externalUrl) {
  m_appContext->getPallotLibHelperObj()->getDeviceDetails(m_userProfile, true);
  std::string internal;
  std::string external;
  status = static_cast<int>(TollanLibHelper::constructTollanEndpointDelegated(
      m_appContext->m_identityEnvironment.get(), m_appContext->m_locale.get(), internal, external));
  if (internal.empty() || external.empty()) return false;
  // PENDING: PanelsBLManager::createTollanView(internal, external)
  externalUrl = external;
  return true;
}

void SignInViewMediator::showTollanJumpUrl(const std::string& /*url*/) {
  // PENDING: PanelsBLManager::createTollanView(url, "")
}

void SignInViewMediator::hideSignInScreen() {
  // PENDING: PanelsBLManager::hideTollanView()
}

void SignInViewMediator::showSpinner() {
  // PENDING: ContainerUIClient::ShowWaitingSpinner(true)
}

void SignInViewMediator::hideSpinner() {
  // PENDING: ContainerUIClient::HideJustWaitingSpinner()
}

void SignInViewMediator::ShowTollanErrorDialog() {
  // PENDING: the general identity error dialog, then PanelsBLManager::hideTollanView()
}

void SignInViewMediator::hideTollanErrorDialog() {
  // PENDING: the general identity error dialog withdrawn
}

void SignInViewMediator::showTollanHttpErrorDialog() {
  // PENDING: the identity-unreachable scrim, then PanelsBLManager::hideTollanView()
}

void SignInViewMediator::hideTollanHttpErrorDialog() {
  // PENDING: the identity-unreachable scrim withdrawn
}

void SignInViewMediator::showNoInternetScrim() {
  // PENDING: the no-internet scrim, then PanelsBLManager::hideTollanView()
}

void SignInViewMediator::showProxyDialog() {
  // PENDING: ContainerClient::ShowProxyDialog(), then PanelsBLManager::hideTollanView()
}
