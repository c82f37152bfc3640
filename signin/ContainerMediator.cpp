#include "signin/ContainerMediator.h"

#include "core/ApplicationContext.h"
#include "signin/UserProfileData.h"

ContainerMediator::ContainerMediator(ApplicationContext* context) : m_appContext(context) {}

void ContainerMediator::broadcastSigningOutEvent() {
  // PENDING: PanelsBLManager::signingOut()
}

void ContainerMediator::broadcastSignOutEvent() {
  // PENDING: CorvaneClient::signedOut(), then PanelsBLManager::signedOut()
}

void ContainerMediator::broadcastAccessTokenUpdateSignal(UserProfileData& /*profile*/) {
  // PENDING: CorvaneClient::updateUserProfile with the profile's names, id, token and JSON
  std::string profileXml;
  m_appContext->getUserProfile()->getProfileData(profileXml, nullptr);
  // The web layer gets the whole profile, access token included: never logged.
  m_appContext->sendMessageToJSContainerUI("UpdateUserProfile", profileXml, false, false);
  // PENDING: PanelsBLManager::broadCastMessageToAllComponents("UpdateUserProfile", "", true)
  m_appContext->sendAsyncMessageToContainerUI("UpdateUserProfile", "", false);
}

void ContainerMediator::broadcastAccessTokenInvalidateSignal(UserProfileData& /*profile*/) {
  // PENDING: CorvaneClient::invalidateUserProfile()
  m_appContext->sendMessageToJSContainerUI("InvalidateUserProfile", "", false, true);
  m_appContext->sendAsyncMessageToContainerUI("InvalidateUserProfile", "", false);
}
