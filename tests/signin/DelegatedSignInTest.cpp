#include <filesystem>

#include "standins/identity/IdentityService.h"
#include "tests/signin/IdentityFixture.h"

namespace {

using SM = SignInStateMachine;
using standins::IdentityService;

/// Sign-in through the browser, as IT administration can ask for it, against the stand-in identity service.
class DelegatedSignInTest : public IdentityTest {
protected:
  DelegatedSignInTest() {
    service.useFrom(sandbox);
    context->m_adminDisabledFeatures.set({{"browserbasedauthentication", "true"}});
  }

  static std::string folder(const standins::Sandbox& box) {
    std::filesystem::create_directories(box.path("identity-ca"));
    return box.path("identity-ca");
  }

  void signIn() {
    machine().resetStateMachine();
    machine().handleClientRequests(SM::SIGN_IN_WORKFLOW);
  }

  IdentityService service{folder(sandbox)};
};

TEST_F(DelegatedSignInTest, TheBrowsersCodeBecomesADeviceTokenThatTheExtensionStores) {
  signIn();
  ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInState() == SM::WAITING_USER_SIGN_IN_RESPONSE; }));
  ASSERT_EQ(service.requests(IdentityService::kDelegatedPath).size(), 1u);
  EXPECT_TRUE(machine().isDelegatedSignIn());

  machine().handleSignInWorkflowResponse("AuthCode", "auth-code-1");
  ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInState() == SM::SIGNED_IN_STATE; }));
  const auto posted = service.requests(IdentityService::kTokenPath);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].body.find("&device_id=tollan-device-0001&"), std::string::npos);
  const auto stored = extension->requests("StoreDeviceToken");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].params.at("deviceToken"), "device-token-from-code-1");
  EXPECT_EQ(profile().m_accessToken, extension->user().accessToken);

  EXPECT_FALSE(logHoldsAnyOf({"auth-code-1", "device-token-from-code-1", extension->user().accessToken,
                              "0b9e7d21-5c6a-4f3e-8d2c-1a0b9c8d7e02"}));
}

TEST_F(DelegatedSignInTest, AFailedUrlRequestFallsBackToTheUsualPage) {
  service.server().script("GET", IdentityService::kDelegatedPath, {{.status = 500}});
  signIn();
  // The usual page's URL is asked for again, to be shown this time.
  ASSERT_TRUE(extension->waitForRequest("GetWicketURL", 10s, 2).has_value());
  EXPECT_EQ(service.requests(IdentityService::kDelegatedPath).size(), 1u);
  EXPECT_FALSE(machine().isDelegatedSignIn());
}

}  // namespace
