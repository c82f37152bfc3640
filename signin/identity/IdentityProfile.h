#pragma once

#include <string>

class UserProfileData;

// What the identity requests write into the profile.

/// Fills the profile from the identity profile JSON; false only for text that is not JSON.
bool applyProfileJson(UserProfileData& profile, const std::string& json);
void setDeviceDetails(UserProfileData& profile, const std::string& deviceId, const std::string& deviceName,
                      const std::string& registrationId, const std::string& tollanDeviceId);
/// Whether the profile holds both a device id and a device name.
bool hasDeviceIdAndName(const UserProfileData& profile);
