#include "signin/ContainerMediator.h"

#include "core/ApplicationContext.h"
#include "signin/UserProfileData.h"
#include "ui/PanelsBLManager.h"

ContainerMediator::ContainerMediator(ApplicationContext* context) : m_appContext(context) {}

void ContainerMediator::broadcastSigningOutEvent() {
  m_appContext->getPanelsBLManager()->signingOut();
}

void ContainerMediator::broadcastSignOutEvent() {
  // PENDING: CorvaneClient::signedOut(), before the panels are told
  m_appContext->getPanelsBLManager()->signedOut();
}

void ContainerMediator::broadcastAccessTokenUpdateSignal(UserProfileData& /*profile*/) {
  // PENDING: CorvaneClient::updateUserProfile with the profile's names, id, token and JSON
  std::string profileXml;
  m_appContext->getUserProfile()->getProfileData(profileXml, nullptr);
  // The web layer gets the whole profile, access token included: never logged.
  m_appContext->sendMessageToJSContainerUI("UpdateUserProfile", profileXml, false, false);
  m_appContext->getPanelsBLManager()->broadCastMessageToAllComponents("UpdateUserProfile", "", true);
  m_appContext->sendAsyncMessageToContainerUI("UpdateUserProfile", "", false);
}

void ContainerMediator::broadcastAccessTokenInvalidateSignal(UserProfileData& /*profile*/) {
  // PENDING: CorvaneClient::invalidateUserProfile()
  m_appContext->sendMessageToJSContainerUI("InvalidateUserProfile", "", false, true);
  m_appContext->sendAsyncMessageToContainerUI("InvalidateUserProfile", "", false);
}
