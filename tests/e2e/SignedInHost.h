#pragma once

#include <optional>
#include <string>

#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "tests/support/RootTest.h"

/// Signs the user out as a user does, clicking again while a token refresh keeps the sign-in busy (a click then
/// goes unheard), and returns whether the sign-out completed.
inline bool signOut(standins::Host& host) {
  if (!eventually([&] { return host.logged("CurrentSignInState - SIGNED_IN_STATE"); })) return false;
  return eventually([&] {
    host.send(standins::HostMessage::toLibrary("SignOut"));
    return host.waitForMessage("SignOutComplete", 1s).has_value();
  });
}

/// The library loaded by the stand-in host, signing in the user that the host's identity extension holds, with the
/// identity services on loopback.
class SignedInHostTest : public RootTest {
protected:
  SignedInHostTest() : service(sandbox.root()) {
    service.useFrom(sandbox);
    // Unloading waits out the main web view's panel-load wait, which no panel ends here.
    sandbox.setSettingJson("clockSpeed", "25");
  }
  // A test that stopped before its own finalize ends the library here, while the replies that a derived fixture
  // scripted can still reach its members.
  void TearDown() override {
    if (host.initialized()) host.finalize();
  }

  /// Initialises the library, begins its start-up with `commandLine` and returns once "SignInComplete" has reached
  /// the host's core.
  void signIn(const std::string& commandLine = "<container/>") {
    ASSERT_EQ(host.initialize(), 0);
    host.identity().storeSignedInUser({});
    host.send(standins::HostMessage::toLibrary("BeginWorkflow", commandLine));
    std::optional<standins::HostMessage> complete;
    for (std::size_t n = 1; !complete || complete->targetType != "Core"; ++n) {
      complete = host.waitForMessage("SignInComplete", 20s, n);
      ASSERT_TRUE(complete.has_value()) << "SignInComplete never reached the core";
    }
  }

  /// Waits for the last step of a completed sign-in, the command line that the library posts to itself.
  std::optional<standins::HostMessage> waitForCommandLineToItself() {
    for (std::size_t n = 1;; ++n) {
      auto found = host.waitForMessage("ProcessCommandLine", 20s, n);
      if (!found || found->targetID == standins::Host::kLibraryApplet) return found;
    }
  }

  /// Waits until the sign-in state machine has reached its signed-in state, which it does after the completion.
  bool waitForSignedInState() const {
    return eventually([&] { return host.logged("CurrentSignInState - SIGNED_IN_STATE"); });
  }

  standins::IdentityService service;
  standins::Host host;
};
