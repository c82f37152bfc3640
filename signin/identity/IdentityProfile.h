#pragma once

#include <string>

class UserProfileData;

// What the identity requests write into the profile.
// PENDING: UserProfileData::setProfileDataJson and the device fields m_deviceID and m_deviceName; until the profile
// has them these fill the fields it has, and keep the device id and name here.

/// Fills the profile from the identity profile JSON; false only for text that is not JSON.
bool applyProfileJson(UserProfileData& profile, const std::string& json);
void setDeviceDetails(UserProfileData& profile, const std::string& deviceId, const std::string& deviceName,
                      const std::string& registrationId, const std::string& tollanDeviceId);
/// Whether the profile holds both a device id and a device name.
bool hasDeviceIdAndName(const UserProfileData& profile);
