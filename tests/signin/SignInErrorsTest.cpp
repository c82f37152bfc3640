#include <chrono>
#include <tuple>

#include "core/ApplicationContext.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/Clock.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::HasSubstr;

class SignInErrorsTest : public SignInTest {
protected:
  /// One retryable HTTP failure of a token renewal, answered with `body`.
  void failRenewal(const std::string& body) {
    machine->changeState(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE);
    machine->executeErrorState(body);
  }
};

TEST_F(SignInErrorsTest, StatusTextsAreJudgedByTheirLastThreeCharacters) {
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      // text, retryable, HTTP failure
      {"503", true, true},  {"429", true, true},  {"1503", true, true}, {"501", false, true},
      {"400", false, true}, {"99", false, false}, {"", false, false},   {"200", false, false},
      {"599", true, true},  {"510", false, true}, {"407", true, true},  {"600", false, false},
  };
  for (const auto& [text, retryable, httpFailure] : cases) {
    EXPECT_EQ(M::isHTTPErrorRetryable(text), retryable) << text;
    EXPECT_EQ(M::isErrorHttpFailure(text), httpFailure) << text;
  }
}

TEST_F(SignInErrorsTest, ADelegatedFailureIsClassifiedByItsStatus) {
  const std::vector<std::pair<int, M::SignInErrorStates>> cases = {
      {407, M::TOLLAN_PROXY_ERROR_STATE},          {190, M::TOLLAN_PROXY_ERROR_STATE},
      {502, M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE}, {2, M::TOLLAN_NETWORK_ERROR_STATE},
      {179, M::TOLLAN_NETWORK_ERROR_STATE},        {0, M::TOLLAN_GENERIC_ERROR_STATE},
      {501, M::TOLLAN_GENERIC_ERROR_STATE},
  };
  for (const auto& [status, error] : cases) {
    machine->changeState(M::SHOWING_SIGN_IN_WORKFLOW, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
    host.clear();
    machine->handleDelegatedSignInError(status);
    EXPECT_EQ(machine->getCurrentSignInErrorState(), error) << status;
    const bool invalidated = !host.sent("InvalidateUserProfile").empty();
    EXPECT_EQ(invalidated, error == M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE || error == M::TOLLAN_NETWORK_ERROR_STATE)
        << status;
  }
}

TEST_F(SignInErrorsTest, EachErrorStateShowsItsOwnScreen) {
  // Proxy: the proxy dialog, through the library's own handler.
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_PROXY_ERROR_STATE);
  machine->executeErrorState("");
  ASSERT_EQ(host.sent("ShowProxyDialog").size(), 1U);
  EXPECT_EQ(host.sent("ShowProxyDialog")[0].targetID, "ZetHearth_core");

  // Network, while fetching the page URL: the identity-unreachable scrim with retry and sign-out.
  host.clear();
  machine->changeState(M::FETCHING_WICKET_URL, M::SIGN_IN_WORKFLOW, M::TOLLAN_NETWORK_ERROR_STATE);
  machine->executeErrorState("");
  auto alerts = host.sent("ShowAlert");
  ASSERT_EQ(alerts.size(), 1U);
  EXPECT_THAT(alerts[0].xmlData, XmlAt("//onActionMessage", "TollanErrorRetry"));

  // Network elsewhere with the retries used up: the no-internet scrim is a sign-in scrim.
  host.clear();
  machine->changeState(M::SHOWING_SIGN_IN_WORKFLOW, M::SIGN_IN_WORKFLOW, M::TOLLAN_NETWORK_ERROR_STATE);
  machine->executeErrorState("");
  alerts = host.sent("ShowAlert");
  ASSERT_EQ(alerts.size(), 1U);
  EXPECT_THAT(alerts[0].xmlData, XmlAt("//onActionMessage", "TollanNetworkErrorAlertRetry"));
  EXPECT_EQ(runs(), 0U);

  // Generic with nobody signed in: the general identity error dialog.
  host.clear();
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_GENERIC_ERROR_STATE);
  machine->executeErrorState("");
  ASSERT_EQ(host.sent("ShowTollanErrorDialog").size(), 1U);
  EXPECT_THAT(host.sent("ShowTollanErrorDialog")[0].xmlData, XmlAt("//context", "TollanErrorGeneral"));
}

TEST_F(SignInErrorsTest, AGenericErrorOfASignedInUserSignsOutOrWaitsForSignOut) {
  profile->m_userID = "user@id";
  context->m_signOutEnabled = false;
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_GENERIC_ERROR_STATE);
  machine->executeErrorState("{\"error\":\"x\"}");
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_SIGN_OUT_ENABLE);

  context->m_signOutEnabled = true;
  machine->periodicRefreshSignal(30);  // the tick tries the error again
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_SIGNING_OUT_RESPONSE);
  EXPECT_EQ(machine->getSignoutType(), M::SIGN_OUT_IDENTITY_ERROR);
}

TEST_F(SignInErrorsTest, AnAccountErrorShowsTheJumpPageAndAnyOtherBodyCountsAsGeneric) {
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ACCOUNT_ERROR_STATE);
  machine->executeErrorState("{\"JUMP\":\"https://account.invalid/fix\"}");
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_USER_SIGN_IN_RESPONSE);
  ASSERT_EQ(host.sent("ChangeNotificationIcon").size(), 1U);
  EXPECT_EQ(host.sent("ChangeNotificationIcon")[0].targetID, "ZetHearth_core");
  const auto views = host.sent("ShowSignInWorkflow");
  ASSERT_EQ(views.size(), 1U);
  EXPECT_THAT(views[0].xmlData, XmlAt("//TollanUrl", testing::StartsWith("https://account.invalid/fix?client_id=")));

  // A body that is not JSON, or whose "jump" names no page.
  for (const char* body : {"not json", R"({"jump":""})", R"({"jump":{}})"}) {
    host.clear();
    machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ACCOUNT_ERROR_STATE);
    machine->executeErrorState(body);
    EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_ACCESS_TOKEN) << body;
    EXPECT_EQ(host.sent("ShowTollanErrorDialog").size(), 1U) << body;
    EXPECT_TRUE(host.sent("ShowSignInWorkflow").empty()) << body;
  }
}

TEST_F(SignInErrorsTest, RetryAfterIsAWaitInMilliseconds) {
  os::Clock::setSpeed(os::Clock::kFastest);  // the longest wait is three minutes
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"Retry-After":"30"})", "30"},
      {R"({"retry-after":30})", "30"},
      {R"({"Retry-After":0})", "1000"},
      {R"({"Retry-After":true})", "1000"},
      {"not json", "1000"},
      {R"({"Retry-After":"-1"})", "1000"},
      {R"({"Retry-After":-30})", "1000"},
      {R"({"Retry-After":"180000"})", "180000"},
      {R"({"Retry-After":86400000})", "180000"},  // a longer wait is cut to a few minutes
  };
  for (const auto& [body, wait] : cases) {
    machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();  // the retries start again
    // A state that the retry thread does not retry, so that nothing runs meanwhile.
    machine->changeState(M::SHOWING_SIGN_IN_WORKFLOW, M::SIGN_IN_WORKFLOW, M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE);
    log.clear();
    const std::size_t before = runs();
    machine->executeErrorState(body);
    EXPECT_TRUE(eventually([&] { return log.contains("Retry with timeout=" + wait + " timedout"); })) << body;
    ASSERT_TRUE(eventually([&] { return machine->getRetryWaitMs() == 0; })) << body;
    EXPECT_EQ(runs(), before) << body;
  }
}

// Five failures with a Retry-After of 30 ms are retried by the thread; the sixth, without one, shows the dialog and
// retries no more.
TEST_F(SignInErrorsTest, FiveAutomaticRetriesThenTheDialog) {
  for (std::size_t retry = 1; retry <= 5; ++retry) {
    const std::size_t before = runs();
    failRenewal(R"({"Retry-After":"30"})");
    ASSERT_TRUE(eventually([&] { return runs() == before + 1; })) << retry;
    EXPECT_EQ(machine->getAutoRetryCount(), retry);
  }
  EXPECT_TRUE(host.sent("ShowTollanErrorDialog").empty());

  const std::size_t before = runs();
  failRenewal("{}");
  EXPECT_EQ(host.sent("ShowTollanErrorDialog").size(), 1U);  // nobody had completed the post-sign-in load
  EXPECT_EQ(machine->getAutoRetryCount(), 0U);
  EXPECT_EQ(machine->getRetryWaitMs(), 0);
  EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_ACCESS_TOKEN);
  EXPECT_FALSE(log.contains("Retry-After\":\"30"));  // a failed answer's body may carry the profile
  std::this_thread::sleep_for(100ms);                // a retry, if one were wrongly set, would be due by now
  EXPECT_EQ(runs(), before);
}

// Out of retries, the scrim waits for the user even though the answer asked for a wait; the user's retry asks once.
TEST_F(SignInErrorsTest, OutOfRetriesASignedInUserGetsTheScrimAndOnlyTheUserRetries) {
  context->m_loadWorkflowTime = 1700000000;
  for (int retry = 0; retry < 5; ++retry) {
    const std::size_t before = runs();
    failRenewal(R"({"Retry-After":5})");
    ASSERT_TRUE(eventually([&] { return runs() == before + 1; }));
  }
  const std::size_t before = runs();
  failRenewal(R"({"Retry-After":5})");
  EXPECT_EQ(host.sent("ShowAlert").size(), 1U);
  EXPECT_THAT(host.sent("ShowAlert")[0].xmlData, XmlAt("//onActionMessage", "TollanErrorRetry"));
  EXPECT_EQ(machine->getRetryWaitMs(), 0);
  EXPECT_EQ(machine->getAutoRetryCount(), 5U);

  machine->triggerManualRetry();
  ASSERT_TRUE(eventually([&] { return runs() == before + 1; }));
  failRenewal(R"({"Retry-After":5})");
  EXPECT_EQ(host.sent("ShowAlert").size(), 2U);
  EXPECT_EQ(machine->getRetryWaitMs(), 0);
}

TEST_F(SignInErrorsTest, AManualRetryCutsTheWaitShortOrSetsAnImmediateOne) {
  failRenewal(R"({"Retry-After":600000})");
  const std::size_t before = runs();
  EXPECT_TRUE(eventually([&] { return log.contains("beginAutoRetry thread started"); }));
  machine->triggerManualRetry();
  ASSERT_TRUE(eventually([&] { return runs() == before + 1; }));
  EXPECT_TRUE(log.contains("Interrupting m_EventInterruptAutoRetry"));

  // With no wait pending the idle thread is woken with one of 1 ms.
  ASSERT_TRUE(eventually([&] { return machine->getRetryWaitMs() == 0; }));
  machine->triggerManualRetry();
  ASSERT_TRUE(eventually([&] { return runs() == before + 2; }));
  EXPECT_TRUE(log.contains("Interrupting m_EventAutoRetry"));
}

TEST_F(SignInErrorsTest, TearingDownDuringAWaitEndsTheRetryThreadAtOnce) {
  failRenewal(R"({"Retry-After":600000})");
  ASSERT_TRUE(eventually([&] { return log.contains("beginAutoRetry thread started"); }));
  const auto start = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(log.contains("beginAutoRetry thread terminated"));
}

TEST_F(SignInErrorsTest, TheUIEventsRetryRestartOrResumeAfterProxyCredentials) {
  struct Case {
    M::SignInUIEvent event;
    M::SignInErrorStates before;
    M::SignInStates after;
    bool runs;
  };
  const std::vector<Case> cases = {
      {M::UI_EVENT_RETRY, M::TOLLAN_NETWORK_ERROR_STATE, M::WAITING_USER_SIGN_IN_RESPONSE, true},
      {M::UI_EVENT_RETRY, M::TOLLAN_GENERIC_ERROR_STATE, M::WAITING_USER_SIGN_IN_RESPONSE, false},
      {M::UI_EVENT_RESTART, M::TOLLAN_GENERIC_ERROR_STATE, M::FETCHING_WICKET_URL, true},
      {M::UI_EVENT_PROXY_CREDENTIALS, M::TOLLAN_PROXY_ERROR_STATE, M::WAITING_USER_SIGN_IN_RESPONSE, true},
      {M::UI_EVENT_PROXY_CREDENTIALS, M::TOLLAN_NETWORK_ERROR_STATE, M::WAITING_USER_SIGN_IN_RESPONSE, false},
  };
  for (const auto& one : cases) {
    machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, one.before);
    const std::size_t before = runs();
    machine->handleUIEvents(one.event);
    EXPECT_EQ(machine->getCurrentSignInState(), one.after) << one.event << " " << one.before;
    EXPECT_EQ(runs() - before, one.runs ? 1U : 0U) << one.event << " " << one.before;
    if (one.runs) {
      EXPECT_EQ(machine->getCurrentSignInErrorState(), M::TOLLAN_ERROR_NONE);
    }
  }
}

TEST_F(SignInErrorsTest, TheScrimsSignOutButtonSignsOutForAnIdentityError) {
  // The identity-unreachable scrim answers its sign-out button with the first name; the alert with the second.
  for (const char* name : {"TollanErrorRetryCancel", "TollanHttpErrorAlertRetryCancel"}) {
    machine->changeState(M::FETCHING_ACCESS_TOKEN, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE);
    machine->setSignoutType(M::SIGN_OUT_NO_REASON);
    MessageObject message;
    message.message = name;
    EXPECT_EQ(context->getMessageHandler()->handle(message), "") << name;
    EXPECT_TRUE(stateIs(M::WAITING_SIGNING_OUT_RESPONSE, M::SIGN_OUT_WORKFLOW, M::TOLLAN_ERROR_NONE)) << name;
    EXPECT_EQ(machine->getSignoutType(), M::SIGN_OUT_IDENTITY_ERROR) << name;
  }
}

}  // namespace
