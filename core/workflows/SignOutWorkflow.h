#pragma once

/// After a completed sign-out: reports the reason, forgets the user's feature data and icons, shows the offline
/// icon and starts a pending stage redirection.
void onSignOutWorkflow();

/// Starts the stage-redirection tool, plainly and then with administrator rights, and clears both pending flags.
void LaunchRedirectionProcess();
