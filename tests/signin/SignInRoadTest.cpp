#include <mutex>

#include "core/ApplicationContext.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/PallotLibHelper.h"
#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using standins::HttpReply;
using standins::HttpServerRequest;
using testing::EndsWith;
using testing::HasSubstr;

/// The identity extension's answer document.
std::string answer(const std::string& id, const std::string& api, const std::string& status,
                   const std::map<std::string, std::string>& data, const std::string& errorCode = "",
                   const std::string& subErrorCode = "") {
  return XmlBuilder("response")
      .add("id", id)
      .add("api", api)
      .add("status", status)
      .add(XmlBuilder("data").addAll(data))
      .add("errorCode", errorCode)
      .add("subErrorCode", subErrorCode)
      .str();
}

/// The sign-in road against an identity extension scripted in the fake host: synchronous requests are answered at
/// once, asynchronous ones by the test through the answer handler.
class SignInRoadTest : public SignInTest {
protected:
  SignInRoadTest() {
    host.reply = [this](const FakeHost::Sent& sent) -> std::string {
      if (sent.message != "PALLOTW_REQUEST_MSG" || sent.isAsync) return "";
      const std::string api = XmlReader(sent.xmlData).text("//request/api");
      const std::lock_guard lock(m_mutex);
      const std::string id = XmlReader(sent.xmlData).text("//request/id");
      if (api == "HasDeviceToken") return answer(id, api, "success", {{"deviceTokenPresent", m_deviceToken}});
      if (api == "GetCurrentUserGUID") return answer(id, api, "success", {{"userGUID", m_userGuid}});
      if (api == "GetDeviceDetails") return answer(id, api, "success", {{"registrationID", m_registrationId}});
      return answer(id, api, "success", {});
    };
  }

  /// Hands the machine the answer to the last request of `api`.
  void deliver(const std::string& api, const std::string& status, const std::map<std::string, std::string>& data,
               const std::string& errorCode = "", const std::string& subErrorCode = "") {
    machine->handlePallotWCallback(answer(host.identityRequestId(api), api, status, data, errorCode, subErrorCode));
  }

  /// The asynchronous requests of one API sent so far.
  std::size_t asked(const std::string& api) const {
    std::size_t count = 0;
    for (const auto& sent : host.sent("PALLOTW_REQUEST_MSG")) {
      if (sent.isAsync && XmlReader(sent.xmlData).text("//request/api") == api) ++count;
    }
    return count;
  }
  void userIsStored() {
    const std::lock_guard lock(m_mutex);
    m_deviceToken = "true";
    m_userGuid = "user-1@norvu.test";
  }

  std::mutex m_mutex;  // guards the three answers below
  std::string m_deviceToken = "false";
  std::string m_userGuid;
  std::string m_registrationId;
};

// Sub-code 105 is a retryable HTTP failure of the identity service. With a Retry-After of 30 the retry thread asks
// again five times; the sixth failure, without one, shows the dialog.
TEST_F(SignInRoadTest, AProfileRequestFailingWithRetryAfterIsRetriedFiveTimesThenTheDialog) {
  userIsStored();
  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  ASSERT_EQ(asked("GetTollanProfile"), 1U);
  for (std::size_t retry = 1; retry <= 5; ++retry) {
    deliver("GetTollanProfile", "failure", {{"profileData", R"({"Retry-After":"30"})"}}, "pallotError", "105");
    EXPECT_EQ(machine->getCurrentSignInErrorState(), M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE);
    ASSERT_TRUE(eventually([&] { return asked("GetTollanProfile") == retry + 1; })) << retry;
  }
  EXPECT_TRUE(host.sent("ShowTollanErrorDialog").empty());

  deliver("GetTollanProfile", "failure", {{"profileData", "{}"}}, "pallotError", "105");
  EXPECT_EQ(host.sent("ShowTollanErrorDialog").size(), 1U);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(asked("GetTollanProfile"), 6U);
}

TEST_F(SignInRoadTest, TearingDownWhileARetryWaitsIsClean) {
  userIsStored();
  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  deliver("GetTollanProfile", "failure", {{"profileData", R"({"Retry-After":600000})"}}, "pallotError", "105");
  ASSERT_TRUE(eventually([&] { return log.contains("beginAutoRetry thread started"); }));
  ApplicationContext::DestroyInstance();
  EXPECT_TRUE(log.contains("beginAutoRetry thread terminated"));
}

// An "expires_in" of 6000 ms leaves the token no validity: the next tick asks for the profile again, and the renewed
// profile goes out to the core and the container (the page too, when a view is up).
TEST_F(SignInRoadTest, AShortLivedTokenIsAskedForAgainOnTheNextTick) {
  userIsStored();
  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  const std::string profileJson = R"({"userId":"user-1@norvu.test","access_token":"tok-first","expires_in":6000})";
  deliver("GetTollanProfile", "success", {{"profileData", profileJson}});
  ASSERT_EQ(machine->getCurrentSignInState(), M::SIGNED_IN_STATE);
  EXPECT_TRUE(host.sent("UpdateUserProfile").empty());

  machine->periodicRefreshSignal(30);
  EXPECT_EQ(asked("GetTollanProfile"), 2U);
  EXPECT_EQ(machine->getCurrentSignInWorkflow(), M::AUTHORISE_USER_WORKFLOW);

  const std::string renewed = R"({"userId":"user-1@norvu.test","access_token":"tok-second","expires_in":6000})";
  deliver("GetTollanProfile", "success", {{"profileData", renewed}});
  EXPECT_EQ(machine->getCurrentSignInState(), M::SIGNED_IN_STATE);
  EXPECT_EQ(host.sent("UpdateUserProfile").size(), 2U);  // the core and the container; no view is up
  EXPECT_FALSE(log.contains("tok-first"));
  EXPECT_FALSE(log.contains("tok-second"));
}

class SignInPageRoadTest : public SignInRoadTest {
protected:
  SignInPageRoadTest() : authority(sandbox.root()), service(authority.issue("server")) {
    sandbox.setSetting("caFile", authority.caFile());
    sandbox.setSetting("signInContextHost", service.url().substr(8));
  }

  standins::CertificateAuthority authority;
  standins::HttpServer service;
};

// A device that the identity extension knows by a registration id gets the licensing service's parameters at the
// end of its sign-in page URL, and signs in with the page's device token.
TEST_F(SignInPageRoadTest, AFirstSignInOfARegisteredDeviceCarriesTheSignInContext) {
  service.route("POST", "/signinparams/v1", [](const HttpServerRequest&) {
    return HttpReply{200, {}, R"({"queryParam":"ctx=7&from=desk"})"};
  });
  m_registrationId = "reg-9";
  context->getPallotLibHelperObj()->getDeviceDetails(profile, false);  // as the start-up workflow does

  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  ASSERT_EQ(asked("GetWicketURL"), 1U);
  deliver("GetWicketURL", "success", {{"wicketURL", "https://page.invalid/signin"}});
  ASSERT_EQ(service.requestCount(), 1U);
  EXPECT_EQ(service.requests()[0].body, "{\"regID\":\"reg-9\"}\n");

  const auto views = host.sent("ShowSignInWorkflow");
  ASSERT_EQ(views.size(), 1U);
  EXPECT_THAT(views[0].xmlData, XmlAt("//TollanUrl", EndsWith("&ctx=7&from=desk")));
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_USER_SIGN_IN_RESPONSE);

  machine->handleSignInWorkflowResponse("DeviceToken", "device-secret-3");
  EXPECT_EQ(asked("StoreDeviceToken"), 1U);
  deliver("StoreDeviceToken", "success",
          {{"profileData", R"({"userId":"user-1@norvu.test","access_token":"tok-page","expires_in":86400000})"}});
  EXPECT_EQ(machine->getCurrentSignInState(), M::SIGNED_IN_STATE);
  EXPECT_FALSE(profile->m_foundToken);
  EXPECT_FALSE(log.contains("device-secret-3"));
  EXPECT_FALSE(log.contains("tok-page"));
}

}  // namespace

namespace {

class CodeExchangeTest : public SignInRoadTest {
protected:
  CodeExchangeTest() : authority(sandbox.root()), service(authority.issue("server")) {
    sandbox.setSetting("caFile", authority.caFile());
    sandbox.setSettingJson("identityServiceHosts", "{\"PROD\": \"" + service.url().substr(8) + "\"}");
  }

  standins::CertificateAuthority authority;
  standins::HttpServer service;
};

// The page's code is exchanged on a thread of its own, one exchange at a time: a second answer while one runs starts
// none, and the exchange works on the code it was given.
TEST_F(CodeExchangeTest, OneExchangeRunsAtATimeAndItsTokenIsStored) {
  service.script(
      "POST", "/tollan/token/v1",
      {HttpReply{200, {}, R"({"token_type":"device_token","device_token":"device-from-code"})", false, 300ms}});
  machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSignInWorkflowResponse("AuthCode", "code-one");
  machine->handleSignInWorkflowResponse("AuthCode", "code-two");  // while the first runs
  ASSERT_TRUE(eventually([&] { return asked("StoreDeviceToken") == 1; }));
  EXPECT_EQ(service.requestCount(), 1U);
  EXPECT_THAT(service.requests()[0].body, HasSubstr("code=code-one"));
  EXPECT_EQ(machine->getCurrentSignInState(), M::STORING_DEVICE_TOKEN);
  EXPECT_EQ(profile->m_deviceToken, "device-from-code");
  EXPECT_EQ(events("TESSEL_SIGN_IN_COMPLETE").size(), 1U);
  EXPECT_FALSE(log.contains("code-one"));
  EXPECT_FALSE(log.contains("device-from-code"));
}

// A failed exchange counts as ended before its error is handled, so a fresh code starts a fresh exchange; the
// delegated sign-in stays on.
TEST_F(CodeExchangeTest, AFailedExchangeLetsTheNextCodeThroughAndKeepsDelegatedSignIn) {
  context->m_adminDisabledFeatures.set({{"browserbasedauthentication", "true"}});
  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  ASSERT_TRUE(machine->isDelegatedSignIn());
  service.script("POST", "/tollan/token/v1", {HttpReply{400, {}, "{}"}});
  machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSignInWorkflowResponse("AuthCode", "code-one");
  ASSERT_TRUE(eventually([&] { return events("AuthToDeviceError").size() == 1; }));
  EXPECT_TRUE(machine->isDelegatedSignIn());
  EXPECT_EQ(machine->getCurrentSignInErrorState(), M::TOLLAN_GENERIC_ERROR_STATE) << "the failure is handled";

  machine->handleSignInWorkflowResponse("AuthCode", "code-two");
  ASSERT_TRUE(eventually([&] { return service.requestCount() == 2; }));
  EXPECT_THAT(service.requests()[1].body, HasSubstr("code=code-two"));
}

TEST_F(CodeExchangeTest, TearingDownDuringAnExchangeJoinsIt) {
  service.script("POST", "/tollan/token/v1", {HttpReply{200, {}, "{}", false, 600s}});
  machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSignInWorkflowResponse("AuthCode", "code-one");
  ASSERT_TRUE(eventually([&] { return service.requestCount() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(log.contains("convertAuthCodeToDeviceToken(): start"));
}

}  // namespace
