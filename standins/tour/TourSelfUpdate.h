#pragma once

#include <string>
#include <utility>

namespace standins {
class CertificateAuthority;
class Host;
class Sandbox;
}  // namespace standins

namespace tour {

/// Brings a newer desktop app out on the package service and starts the library afresh, signed in: its start-up
/// check updates the app through the update service and the stand-in launcher, following the launcher's progress,
/// until the launcher has installed and the library has quit. The library then starts once more on the updated
/// app, signed in again. `authority` is one that the library trusts already. Gives what went wrong ("" when nothing
/// did) and the progress that was shown.
std::pair<std::string, std::string> selfUpdateThroughTheLauncher(standins::Host& host, standins::Sandbox& sandbox,
                                                                 const standins::CertificateAuthority& authority);

}  // namespace tour
