#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/threads/NativeCriticalSection.h"

class JsonView;

/// The signed-in user's public profile: first name and pictures by size, for the UI's "config" document. The last
/// full answer is kept on disk per user and revalidated with its entity tag.
///
/// Any thread may call it. `fetchUserProfileData` blocks its caller for the request; two fetches never overlap.
class AvatarManager {
public:
  AvatarManager();

  /// Fetches or revalidates the public profile and refreshes name and pictures; does nothing without a valid token.
  void fetchUserProfileData();
  /// The "config" document for the UI.
  std::string getUserProfileData();
  /// Forgets name and pictures (sign-out); the disk cache stays for the user's next sign-in. A fetch under way when
  /// it comes applies nothing.
  void resetAvatarData();

  /// The public first name, or the identity profile's when there is none.
  std::string getAvatarUserName();
  /// The picture for 64 pixels and the one for 128, as near as the profile has them; an output that finds no
  /// picture is left alone.
  void getAvatarProfilePic(std::string& url1x, std::string& url2x);
  /// The user's cache folder, made when missing; "" for a user id that cannot name a folder.
  std::string getAvatarUserFolderPath();
  std::string getAvatarUserEtagFilePath();
  /// The stored entity tag, or "0" when there is none.
  std::string getAvatarUserEtagVal();
  void setAvatarUserEtagVal(const std::string& etag);
  /// Clears and refills name and pictures from a public-profile answer.
  void parsedatafromGalletaProfile(const std::string& json);

private:
  /// What a public-profile answer holds.
  struct PublicProfile {
    std::string firstName;
    std::map<int, std::string> pictureUrls;  // size in pixels to URL
  };

  /// One step of the walk over the public profile. Always true.
  bool traverseJSONGalleta(const JsonView& value, const std::string& path, std::string& output, PublicProfile& found);
  /// Replaces name and pictures with those of `json`; with `resets`, only when no reset has come since that many.
  /// False when nothing was replaced.
  bool applyPublicProfile(const std::string& json, std::optional<std::uint64_t> resets);
  std::uint64_t resetCount();

  TamselUtils::NativeCriticalSection m_lock{""};  // guards the fields below; a leaf, never held across a call out
  std::map<int, std::string> m_pictureUrls;       // size in pixels to URL
  std::string m_avatarUserName;
  std::uint64_t m_resets = 0;  // the sign-outs so far

  std::mutex m_fetchMutex;  // held for a whole fetch: the disk files have one writer at a time
};
