#include <tuple>

#include "core/ApplicationContext.h"
#include "platform/json/JsonView.h"
#include "signin/SignInPageParameters.h"
#include "signin/TollanEnv.h"
#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using standins::HttpReply;
using standins::HttpServerRequest;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

class SignInContextTest : public SignInTest {
protected:
  /// The ingest events sent, as their XML.
  std::vector<std::string> ingests() const {
    std::vector<std::string> found;
    for (const auto& sent : host.sent("tessel.analytics.ingest.sendEvent")) found.push_back(sent.xmlData);
    return found;
  }
};

TEST_F(SignInContextTest, TheTokenIsValidForAShareOfItsLifetime) {
  for (const auto& [expiresIn, validity] :
       {std::pair<std::uint64_t, std::uint64_t>{86400, 84667}, {6, 0}, {5, 4}, {0, 0}, {3600, 3523}}) {
    EXPECT_EQ(M::tokenValidityFor(expiresIn), validity) << expiresIn;
  }
  EXPECT_TRUE(machine->isAccessTokenExpired());  // a clock that never started
}

// An "expires_in" of 6000 ms leaves a validity of 0: the first tick asks for a fresh token, and its arrival tells the
// web layer and the container.
TEST_F(SignInContextTest, AShortLivedTokenIsRenewedOnTheNextTick) {
  profile->m_expiresIn = 6;
  profile->m_accessToken = "short-lived-token";
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  EXPECT_TRUE(stateIs(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE));

  machine->periodicRefreshSignal(30);
  EXPECT_TRUE(stateIs(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_EQ(profile->m_accessToken, "");

  machine->periodicRefreshSignal(30);  // a renewal in progress counts no tick and does not run
  EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_ACCESS_TOKEN);

  profile->m_accessToken = "renewed-token";
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  EXPECT_EQ(host.sent("UpdateUserProfile").size(), 2U);  // core and container; no view is up
  EXPECT_FALSE(log.contains("short-lived-token"));
  EXPECT_FALSE(log.contains("renewed-token"));
}

TEST_F(SignInContextTest, ALongLivedTokenIsRenewedAfterItsTickBound) {
  profile->m_expiresIn = 86400;
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  for (int tick = 1; tick <= 2822; ++tick) machine->periodicRefreshSignal(30);
  EXPECT_EQ(machine->getCurrentSignInState(), M::SIGNED_IN_STATE);
  machine->periodicRefreshSignal(30);
  EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_ACCESS_TOKEN);
}

// A refresh interval below one second gives ticks of no length; they count nothing instead of dividing by it.
TEST_F(SignInContextTest, ATickOfNoLengthChangesNothing) {
  profile->m_expiresIn = 6;
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  const std::size_t before = runs();
  for (int tick = 0; tick < 12; ++tick) machine->periodicRefreshSignal(0);
  EXPECT_TRUE(stateIs(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_EQ(runs(), before);
  EXPECT_TRUE(host.sent("PALLOTW_REQUEST_MSG").empty()) << "no user check either";
}

TEST_F(SignInContextTest, TheJumpBodyFillsItsDefaultsAndEncodesWhatCallersPass) {
  profile->m_accessToken = "jump-access";
  const std::vector<std::pair<std::string, std::string>> redirects = {
      {"https://site.invalid/a", "https%3A%2F%2Fsite.invalid%2Fa%3Fmv%3Dproduct%26mv2%3Dtessel"},
      {"https://site.invalid/a?", "https%3A%2F%2Fsite.invalid%2Fa%3Fmv%3Dproduct%26mv2%3Dtessel"},
      {"https://site.invalid/a?x=1", "https%3A%2F%2Fsite.invalid%2Fa%3Fx%3D1%26mv%3Dproduct%26mv2%3Dtessel"},
  };
  for (const auto& [redirect, encoded] : redirects) {
    const std::string body = M::constructTollanJumpURLBody(*profile, "PROD", "Target_1", redirect, "", "", "fr_FR");
    EXPECT_THAT(body, HasSubstr("&target_redirect_uri=" + encoded + "&")) << redirect;
    EXPECT_THAT(body, HasSubstr("bearer_token=jump-access&target_client_id=Target_1&"));
    EXPECT_THAT(body, HasSubstr("&target_response_type=device&locale=fr_FR&client_id="));
  }
  // A value with "&" or "=" cannot add a field; the scope keeps its commas.
  const std::string body = M::constructTollanJumpURLBody(*profile, "PROD", "id&admin=1", "https://x.invalid",
                                                         "openid,a&b", "code token", "en&x=y");
  EXPECT_THAT(body, HasSubstr("&target_client_id=id%26admin%3D1&"));
  EXPECT_THAT(body, HasSubstr("&target_scope=openid,a%26b&"));
  EXPECT_THAT(body, HasSubstr("&target_response_type=code%20token&"));
  EXPECT_THAT(body, HasSubstr("&locale=en%26x%3Dy&client_id="));
}

TEST_F(SignInContextTest, AUserSwitchIsReportedOnlyWhenSignedIn) {
  machine->setContextUserGuid("guid-1");
  machine->setContextSvcName("svc");
  machine->sendConflictUserGuidAnalytics();
  EXPECT_TRUE(ingests().empty());
  EXPECT_EQ(machine->getContextUserGuid(), "guid-1");  // kept for a later call

  profile->m_userID = "user@id";
  machine->changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  for (const auto& [component, reported] : {std::pair<std::string, std::string>{"", "Yarrow"}, {"Com", "Com:Yarrow"}}) {
    host.clear();
    machine->setContextUserGuid("guid-1");
    machine->setContextComName(component);
    machine->sendConflictUserGuidAnalytics();
    ASSERT_EQ(ingests().size(), 1U);
    EXPECT_THAT(ingests()[0], HasSubstr(reported));
    EXPECT_THAT(ingests()[0], HasSubstr("guid-1"));
    EXPECT_EQ(machine->getContextUserGuid(), "");
  }
}

TEST_F(SignInContextTest, TheSignInPageScreenIsKeptAndTwoOfThemAreReported) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"<msg><msgData><data>create</data></msgData></msg>", "create", "Create_Norvu_ID"},
      {"<msg><msgData><data>forgotPass_form</data></msgData></msg>", "forgotPass_form", "ForgotPWD"},
      {"<msg><msgData><data>other</data></msgData></msg>", "other", ""},
      {"<msg/>", "", ""},
      {"not xml", "", ""},
  };
  for (const auto& [xml, screen, action] : cases) {
    host.clear();
    machine->handleSwitchToTollanScreen("ignored", xml);
    EXPECT_EQ(machine->getCurrentTollanScreen(), screen) << xml;
    const auto sent = events("TESSEL_SIGN_IN_ACTION");
    EXPECT_EQ(sent.size(), action.empty() ? 0U : 1U) << xml;
    if (!action.empty()) {
      EXPECT_THAT(sent.at(0).xmlData, HasSubstr(action));
    }
  }
}

TEST_F(SignInContextTest, AnIdentityAnswerIsReportedWithoutItsData) {
  const auto success = identityApiAnalyticsAttributes("GetDeviceDetails", "success", "", "", "");
  EXPECT_EQ(success.size(), 7U);
  EXPECT_EQ(success.at("yarrow.api"), "GetDeviceDetails");
  EXPECT_EQ(success.at("event.value"), "success");
  EXPECT_EQ(success.at("yarrow.event_code"), "YARROW-PALLOT");

  const auto failed = identityApiAnalyticsAttributes("", "failure", "invalidResponseXML", "", "");
  EXPECT_EQ(failed.size(), 8U);
  EXPECT_EQ(failed.at("event.error_code"), "invalidResponseXML");
  EXPECT_EQ(identityApiAnalyticsAttributes("SignOut", "failure", "a", "105", "d").at("event.error_type"), "105");

  sendApiResponseAnalytics(*context, "GetTollanProfile", "failure", "e", "105", "desc");
  ASSERT_EQ(ingests().size(), 1U);
  EXPECT_THAT(ingests()[0], HasSubstr("GetTollanProfile"));
}

class SignInPageUrlTest : public SignInContextTest {
protected:
  SignInPageUrlTest() : authority(sandbox.root()), service(authority.issue("server")) {
    sandbox.setSetting("caFile", authority.caFile());
    sandbox.setSetting("signInContextHost", service.url().substr(8));
  }

  standins::CertificateAuthority authority;
  standins::HttpServer service;
};

TEST_F(SignInPageUrlTest, WithoutARegistrationIdThePageGetsTheTwoFixedParameters) {
  for (const auto& [url, expected] : std::vector<std::pair<std::string, std::string>>{
           {"https://page.invalid/p",
            R"(https://page.invalid/p?force_marketing_permission=true&state={"ac":"LumoDesktop_app","av":")"},
           {"https://page.invalid/p?x=1",
            R"(https://page.invalid/p?x=1&force_marketing_permission=true&state={"ac":"LumoDesktop_app","av":")"},
       }) {
    std::string page = url;
    appendAdditionalWicketURLParams(*context, page);
    EXPECT_EQ(page.substr(0, expected.size()), expected);
    EXPECT_THAT(page, EndsWith(context->getApplicationVersionString() + "\"}"));
  }
  EXPECT_EQ(service.requestCount(), 0U);
}

// The first sign-in of a registered device asks the licensing service for the page's context parameters.
TEST_F(SignInPageUrlTest, ARegisteredDeviceAsksForTheContextAndItEndsThePageUrl) {
  profile->m_registrationID = "reg-42";
  service.route("POST", "/signinparams/v1", [](const HttpServerRequest&) {
    return HttpReply{200, {}, R"({"QUERYPARAM":"a=1&b=2"})"};
  });
  std::string page = "https://page.invalid/p#frag";
  appendAdditionalWicketURLParams(*context, page);
  EXPECT_THAT(page, testing::StartsWith("https://page.invalid/p?force_marketing_permission=true&state="));
  EXPECT_THAT(page, EndsWith("\"}#frag&a=1&b=2"));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("X-Api-Key"), TollanEnv::m_client_id.value("PROD"));
  EXPECT_EQ(requests[0].body, "{\"regID\":\"reg-42\"}\n");
}

TEST_F(SignInPageUrlTest, EveryFailureOfTheContextServiceGivesNoParametersAndOneReport) {
  profile->m_registrationID = "reg-42";
  const std::vector<std::tuple<HttpReply, std::string, std::string>> cases = {
      {HttpReply{200, {}, R"({"queryParam":"&c=3"})"}, "&c=3", ""},
      {HttpReply{200, {}, R"({"other":1})"}, "", ""},
      {HttpReply{500, {}, "oops"}, "", "500"},
      {HttpReply{200, {}, "not json"}, "", "InvalidJson"},
  };
  for (const auto& [reply, query, errorCode] : cases) {
    host.clear();
    service.script("POST", "/signinparams/v1", {reply});
    EXPECT_EQ(machine->getLicensingSignInContext(), query) << reply.body;
    const auto failures = events("TESSEL_SIGN_IN_PARAMS_API_FAILURE");
    EXPECT_EQ(failures.size(), errorCode.empty() ? 0U : 1U) << reply.body;
    if (!errorCode.empty()) {
      EXPECT_THAT(failures.at(0).xmlData, HasSubstr(errorCode));
    }
  }
  EXPECT_FALSE(log.contains("oops"));
}

}  // namespace
