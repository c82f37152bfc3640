#include "signin/identity/IdentityProfile.h"

#include <json/value.h>

#include <utility>

#include "platform/json/JsonView.h"
#include "platform/threads/Guarded.h"
#include "signin/UserProfileData.h"

namespace {

// PENDING: the profile's own m_deviceID and m_deviceName.
Guarded<std::pair<std::string, std::string>>& deviceIdAndName() {
  static Guarded<std::pair<std::string, std::string>> held;
  return held;
}

}  // namespace

bool applyProfileJson(UserProfileData& profile, const std::string& json) {
  Json::Value root;
  if (!parseJson(json, root)) return false;
  const JsonView view(root);
  profile.m_userID = view["userId"].asString();
  profile.m_email = view["email"].asString();
  profile.m_displayName = view["displayName"].asString();
  profile.m_accessToken = view["access_token"].asString();
  profile.m_expiresIn = view["expires_in"].asInt64() / 1000;
  profile.m_profileJson = json;
  return true;
}

void setDeviceDetails(UserProfileData& profile, const std::string& deviceId, const std::string& deviceName,
                      const std::string& registrationId, const std::string& tollanDeviceId) {
  deviceIdAndName().set({deviceId, deviceName});
  profile.m_registrationID = registrationId;
  profile.m_tollanDeviceID = tollanDeviceId;
}

bool hasDeviceIdAndName(const UserProfileData& /*profile*/) {
  const auto [id, name] = deviceIdAndName().get();
  return !id.empty() && !name.empty();
}
