#pragma once

class ApplicationContext;
class UserProfileData;

/// Tells everybody who holds the user's identity about the four sign-in events: the core and the panels, the web
/// layer of the main view, the native container and the file-sync process. Replies are ignored; one recipient's
/// failure does not stop the others. Runs on the caller's thread and takes no lock. Messages that carry the access
/// token go out with logging off.
class ContainerMediator {
public:
  explicit ContainerMediator(ApplicationContext* context);

  /// A sign-out starts.
  void broadcastSigningOutEvent();
  /// A sign-out has completed.
  void broadcastSignOutEvent();
  /// A renewal of the access token has completed.
  void broadcastAccessTokenUpdateSignal(UserProfileData& profile);
  /// A profile request or a delegated sign-in step failed; the panels are not told.
  void broadcastAccessTokenInvalidateSignal(UserProfileData& profile);

private:
  ApplicationContext* const m_appContext;  // not owned
};
