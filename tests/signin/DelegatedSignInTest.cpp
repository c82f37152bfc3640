#include <filesystem>

#include "platform/xml/XmlReader.h"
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
    sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml",
                      "<config><feature><name>BrowserBasedAuthentication</name><enabled>true</enabled></feature>"
                      "</config>");
    context->initializeITAdminPreferences();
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
  const auto views = host.sent("ShowSignInWorkflow");
  ASSERT_EQ(views.size(), 1u);
  const XmlReader view(views[0].xmlData);
  EXPECT_EQ(view.text("//TollanUrl"), "https://signin.test/delegated/internal");
  EXPECT_EQ(view.text("//DelegatedUrl"), "https://signin.test/delegated/external");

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
  // The usual page is shown alone.
  ASSERT_TRUE(eventually([&] { return !host.sent("ShowSignInWorkflow").empty(); }));
  const XmlReader view(host.sent("ShowSignInWorkflow")[0].xmlData);
  EXPECT_EQ(view.text("//TollanUrl").rfind("https://signin.test/wicket/v1?client=desktop&", 0), 0u);
  EXPECT_FALSE(view.has("//DelegatedUrl"));
}

}  // namespace
