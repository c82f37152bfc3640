#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerClientInfo.h"
#include "core/PrefsManagerWrapper.h"
#include "ui/NotificationsFilter.h"

namespace {

constexpr const char* kPreferencesApplet = "ZetPrefs_CoreExt";
constexpr const char* kPreferencesVersion = "1.0";
constexpr const char* kNotificationsNamespace = "com.norvu.orrin.notifications";

PrefsManagerClientInfo clientOf(const ExternalGateway& gateway, const char* nameSpace) {
  return {gateway.getAppletID(),
          gateway.getAppletVersion(),
          gateway.getAppletInstanceID(),
          kPreferencesApplet,
          kPreferencesVersion,
          nameSpace,
          false};
}

}  // namespace

PrefsManagerWrapper* ApplicationContext::preferencesOnFirstUse(std::unique_ptr<PrefsManagerWrapper>& wrapper,
                                                               const char* nameSpace) {
  const std::lock_guard lock(m_onFirstUseMutex);
  if (!wrapper) {
    PrefsManagerClientInfo info = clientOf(*m_externalGateway, nameSpace);
    wrapper = std::make_unique<PrefsManagerWrapper>(m_externalGateway.get(), info);
    wrapper->initLocalConfig();
  }
  return wrapper.get();
}

PrefsManagerWrapper* ApplicationContext::getPrefsManager() {
  return preferencesOnFirstUse(m_prefsManager, "tessel.container");
}

PrefsManagerWrapper* ApplicationContext::getPrefsManagerNonEncrypted() {
  return preferencesOnFirstUse(m_prefsManagerNonEncrypted, "com.norvu.orrin.container");
}

PrefsManagerWrapper* ApplicationContext::getNotificationPrefsManager() {
  return preferencesOnFirstUse(m_notificationPrefsManager, kNotificationsNamespace);
}

NotificationsFilter* ApplicationContext::getNotificationFilter() {
  const std::lock_guard lock(m_onFirstUseMutex);
  if (!m_notificationFilter) {
    const PrefsManagerClientInfo info = clientOf(*m_externalGateway, kNotificationsNamespace);
    prefskeys["files.notification"] = "files.general.showTrayNotifications";
    m_notificationFilter = std::make_unique<NotificationsFilter>(prefskeys, m_externalGateway.get(), info);
  }
  return m_notificationFilter.get();
}

std::string ApplicationContext::getZetConfigXMLStr() {
  return getPrefsManager()->getLocalConfigXmlString();
}
