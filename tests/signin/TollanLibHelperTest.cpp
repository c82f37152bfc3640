#include <filesystem>

#include "signin/TollanEnv.h"
#include "signin/TollanLibHelper.h"
#include "standins/identity/IdentityService.h"
#include "tests/signin/IdentityFixture.h"

namespace {

class TollanLibHelperTest : public IdentityTest {
protected:
  TollanLibHelperTest() { service.useFrom(sandbox); }

  static std::string folder(const standins::Sandbox& box) {
    std::filesystem::create_directories(box.path("identity-ca"));
    return box.path("identity-ca");
  }

  standins::IdentityService service{folder(sandbox)};
};

TEST_F(TollanLibHelperTest, TheDelegatedUrlsAreAskedWithTheFixedQueryAndTheSignInContext) {
  std::string internal = "old";
  std::string external = "old";
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "fr_FR", internal, external), 0u);
  EXPECT_EQ(internal, "https://signin.test/delegated/internal");
  EXPECT_EQ(external, "https://signin.test/delegated/external");

  const std::string scope = TollanEnv::m_scope.value("PROD") + ",allow_ac_dt_exchange";
  const std::string expected =
      "/quesk/delegation/browser/v1/urls?client_id=PxtjsjygCaa_b2_7&state={\"ac\":"
      "\"LumoDesktop_app\",\"av\":\"" +
      context->getApplicationVersionString() + "\"}&locale=fr_FR&response_type=code&scope=" + scope +
      "&grant_type=bearer_authorization_code_device&redirect_uri=https://"
      "setup.norvu.invalid/&force_marketing_permission=true";
  EXPECT_EQ(TollanLibHelper::delegatedPathAndQuery("PROD", "fr_FR", context->getApplicationVersionString(), ""),
            expected);
  ASSERT_EQ(service.requests(standins::IdentityService::kDelegatedPath).size(), 1u);

  // Once the device has a registration id, the sign-in context follows the fixed query as it stands.
  profile().m_registrationID = "registration-7";
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "fr_FR", internal, external), 0u);
  const auto asked = service.requests(standins::IdentityService::kDelegatedPath);
  ASSERT_EQ(asked.size(), 2u);
  const std::string target = asked.back().target;
  EXPECT_NE(target.find("force_marketing_permission=true&ctx=desktop&reg=registration-7"), std::string::npos) << target;
  EXPECT_EQ(service.requests(standins::IdentityService::kSignInContextPath).size(), 1u);
}

// The host's locale travels as one value: its "&" and "=" add no parameter.
TEST_F(TollanLibHelperTest, TheLocaleIsOneValueOfTheDelegatedQuery) {
  std::string internal;
  std::string external;
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "en_US&redirect_uri=https://elsewhere.test/",
                                                              internal, external),
            0u);
  const auto asked = service.requests(standins::IdentityService::kDelegatedPath);
  ASSERT_EQ(asked.size(), 1u);
  const std::string& target = asked[0].target;
  EXPECT_NE(target.find("&locale=en_US%26redirect_uri%3Dhttps%3A%2F%2Felsewhere.test%2F&response_type=code&"),
            std::string::npos)
      << target;
  EXPECT_EQ(target.find("&redirect_uri="), target.rfind("&redirect_uri=")) << target;
}

TEST_F(TollanLibHelperTest, AFailedOrPartialUrlAnswerFillsOnlyWhatItCarries) {
  service.server().script("GET", standins::IdentityService::kDelegatedPath,
                          {{.status = 500, .body = "{\"internal_url\":\"x\"}"},
                           {.status = 200, .body = "{\"internal_url\":\"https://only.test\",\"external_url\":7}"},
                           {.status = 200, .body = "not json"},
                           {.status = 200, .body = "{\"internal_url\":\"0\",\"external_url\":\"javascript:x\"}"}});
  std::string internal = "old";
  std::string external = "old";
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "en_US", internal, external), 500u);
  EXPECT_EQ(internal, "old");
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "en_US", internal, external), 0u);
  EXPECT_EQ(internal, "https://only.test");
  EXPECT_EQ(external, "old");
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "en_US", internal, external), 0u);
  EXPECT_EQ(internal, "https://only.test");
  // Texts that are no page's address fill nothing.
  EXPECT_EQ(TollanLibHelper::constructTollanEndpointDelegated("PROD", "en_US", internal, external), 0u);
  EXPECT_EQ(internal, "https://only.test");
  EXPECT_EQ(external, "old");
}

TEST_F(TollanLibHelperTest, TheCodeBecomesADeviceTokenAndNeitherIsLogged) {
  // A code holding "&" and "=" stays one field.
  service.addAuthCode("code&scope=x=1", "device-token-from-code-9");
  std::string token;
  EXPECT_EQ(TollanLibHelper::getDeviceTokenFromAuthCode("PROD", "device id/1", "code&scope=x=1", token), 0u);
  EXPECT_EQ(token, "device-token-from-code-9");

  const auto posted = service.requests(standins::IdentityService::kTokenPath);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header("Content-Type"), "application/x-www-form-urlencoded");
  const std::string& body = posted[0].body;
  EXPECT_NE(body.find("&code=code%26scope%3Dx%3D1&"), std::string::npos) << body;
  EXPECT_NE(body.find("&device_id=device%20id%2F1&"), std::string::npos) << body;
  EXPECT_NE(body.find("&scope=openid,profile,"), std::string::npos) << body;
  EXPECT_EQ(body.rfind("client_id=PxtjsjygCaa_b2_7&client_secret=", 0), 0u) << body;

  // A spent code is refused; the token stays as it was.
  EXPECT_EQ(TollanLibHelper::getDeviceTokenFromAuthCode("PROD", "device-1", "code&scope=x=1", token), 400u);
  EXPECT_EQ(token, "device-token-from-code-9");
  EXPECT_FALSE(logHoldsAnyOf(
      {"device-token-from-code-9", "code&scope", "code%26scope", TollanEnv::m_delegated_client_secret.value("PROD")}));
}

TEST_F(TollanLibHelperTest, OnlyADeviceTokenTypeYieldsAToken) {
  service.server().script("POST", standins::IdentityService::kTokenPath,
                          {{.body = "{\"token_type\":\"bearer\",\"device_token\":\"t-1\"}"},
                           {.body = "{\"TOKEN_TYPE\":\"device_token\",\"Device_Token\":\"t-2\"}"},
                           {.body = "{\"token_type\":\"device_token\",\"device_token\":5}"}});
  std::string token;
  EXPECT_EQ(TollanLibHelper::getDeviceTokenFromAuthCode("PROD", "d", "c", token), 0u);
  EXPECT_EQ(token, "");
  EXPECT_EQ(TollanLibHelper::getDeviceTokenFromAuthCode("PROD", "d", "c", token), 0u);
  EXPECT_EQ(token, "t-2");
  token.clear();
  EXPECT_EQ(TollanLibHelper::getDeviceTokenFromAuthCode("PROD", "d", "c", token), 0u);
  EXPECT_EQ(token, "");
}

TEST_F(TollanLibHelperTest, ScopeTextAndUnknownEnvironments) {
  EXPECT_EQ(TollanLibHelper::scopeText("PROD"), TollanEnv::m_scope.value("PROD") + ",allow_ac_dt_exchange");
  // An unknown environment has no scope and no host: the request fails in the connector and asks nothing.
  EXPECT_EQ(TollanLibHelper::scopeText("prod"), "allow_ac_dt_exchange");
  std::string token;
  EXPECT_NE(TollanLibHelper::getDeviceTokenFromAuthCode("prod", "d", "auth-code-1", token), 0u);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
