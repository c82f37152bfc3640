#pragma once

#include <string>

#include "ui/ContainerClient.h"

class ApplicationContext;
class UserProfileData;

/// A container client that sends to the library itself through the host; the library's own handler of each
/// command passes it on to the scrim queue or the container.
ContainerClient libraryContainerClient(ApplicationContext& context);

/// The one place through which sign-in changes what the user sees: the sign-in page in the identity view, the
/// spinner, the identity error dialogs and scrims, the no-internet scrim and the proxy dialog. Keeps no state beyond
/// its two pointers and takes no lock; each operation runs on the caller's thread, blocks for the synchronous UI
/// commands and ignores the replies.
class SignInViewMediator {
public:
  SignInViewMediator(ApplicationContext* context, UserProfileData* profile);

  /// Shows the sign-in page URL kept from the last "GetWicketURL" answer; false, and no UI command, without one.
  bool loadSignInScreen();
  /// Shows the delegated sign-in pages. False when either URL is missing; `status` then carries the HTTP result and
  /// `externalUrl` is left as it was.
  bool loadDelegatedSignInScreen(int& status, std::string& externalUrl);
  /// The identity view loads an account page.
  void showTollanJumpUrl(const std::string& url);
  void hideSignInScreen();
  void showSpinner();
  void hideSpinner();
  void ShowTollanErrorDialog();
  void hideTollanErrorDialog();
  /// The identity-unreachable scrim, with retry and sign-out.
  void showTollanHttpErrorDialog();
  void hideTollanHttpErrorDialog();
  void showNoInternetScrim();
  void showProxyDialog();

private:
  ApplicationContext* const m_appContext;  // not owned
  UserProfileData* const m_userProfile;    // not owned
};
