#include "signin/ContainerMediator.h"

#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "signin/UserProfileData.h"
#include "ui/JSManager.h"
#include "ui/PanelsBLManager.h"

ContainerMediator::ContainerMediator(ApplicationContext* context) : m_appContext(context) {}

void ContainerMediator::broadcastSigningOutEvent() {
  m_appContext->getPanelsBLManager()->signingOut();
}

void ContainerMediator::broadcastSignOutEvent() {
  m_appContext->getCorvaneClient()->signedOut();
  m_appContext->getPanelsBLManager()->signedOut();
}

void ContainerMediator::broadcastAccessTokenUpdateSignal(UserProfileData& profile) {
  m_appContext->getCorvaneClient()->updateUserProfile(
      profile.field(&UserProfileData::m_displayName), profile.field(&UserProfileData::m_email), profile.getUserID(),
      profile.getAccessToken(), profile.field(&UserProfileData::m_profileJson));
  std::string profileXml;
  m_appContext->getUserProfile()->getProfileData(profileXml, nullptr);
  // The web layer gets the whole profile, access token included: never logged.
  m_appContext->getJSManager()->sendMessageToJS("UpdateUserProfile", profileXml, false);
  m_appContext->getPanelsBLManager()->broadCastMessageToAllComponents("UpdateUserProfile", "", true);
  m_appContext->sendAsyncMessageToContainerUI("UpdateUserProfile", "", false);
}

void ContainerMediator::broadcastAccessTokenInvalidateSignal(UserProfileData& /*profile*/) {
  m_appContext->getCorvaneClient()->invalidateUserProfile();
  m_appContext->getJSManager()->sendMessageToJS("InvalidateUserProfile", "");
  m_appContext->sendAsyncMessageToContainerUI("InvalidateUserProfile", "", false);
}
