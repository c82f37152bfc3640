/*
 * Signs a user in, asks the library for an explicit profile refresh and checks that the identity
 * extension receives exactly one further request, for the profile.
 */
#include <algorithm>

#include "tests/e2e/SignedInHost.h"

using standins::HostMessage;

namespace {

class TokenRenewalTest : public SignedInHostTest {};

TEST_F(TokenRenewalTest, AnExplicitProfileRefreshAsksTheExtensionForAFreshToken) {
  signIn();
  ASSERT_TRUE(eventually([&] {
    const auto lines = host.logLines();
    return std::ranges::any_of(lines,
                               [](const auto& line) { return line.text == "CurrentSignInState - SIGNED_IN_STATE"; });
  }));
  // Both counts are taken once the signed-in state is logged, so that requests made up to then are
  // not taken for the refresh's.
  const std::size_t before = host.identity().requests().size();
  const std::size_t profileAsks = host.identity().requests("GetTollanProfile").size();
  EXPECT_EQ(host.send(HostMessage::toLibrary("RefreshUserProfile", "<data><type>explicit</type></data>")).text, "true");
  ASSERT_TRUE(eventually([&] { return host.identity().requests("GetTollanProfile").size() > profileAsks; }));
  EXPECT_EQ(host.identity().requests().size(), before + 1);
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
