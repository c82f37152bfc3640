#pragma once

/// The public profile and the avatar.
// PENDING: the profile and avatar requests
class AvatarManager {
public:
  AvatarManager() {}
  void resetAvatarData() {}
};
