#include "signin/identity/IdentityProfile.h"

#include <mutex>

#include "signin/UserProfileData.h"

bool applyProfileJson(UserProfileData& profile, const std::string& json) {
  return profile.setProfileDataJson(json);
}

void setDeviceDetails(UserProfileData& profile, const std::string& deviceId, const std::string& deviceName,
                      const std::string& registrationId, const std::string& tollanDeviceId) {
  const std::lock_guard lock(profile.m_lock);
  profile.m_deviceID = deviceId;
  profile.m_deviceName = deviceName;
  profile.m_registrationID = registrationId;
  profile.m_tollanDeviceID = tollanDeviceId;
}

bool hasDeviceIdAndName(const UserProfileData& profile) {
  const std::lock_guard lock(profile.m_lock);
  return !profile.m_deviceID.empty() && !profile.m_deviceName.empty();
}
