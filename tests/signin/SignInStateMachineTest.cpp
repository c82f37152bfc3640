/*
 * Puts the sign-in machine in a chosen position with changeState, which never runs it, then drives
 * it through client requests, page answers, ticks or a direct run. The outcome is read from the
 * triple of state, workflow and error, from the messages recorded by the fake host, and from the
 * log. Runs are counted by the message each run sends, so a test can tell a refused request from
 * one that ran. Except where a second thread holds the machine, each test works on one thread and
 * checks the result as soon as the call returns.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/ApplicationContext.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class SignInStateMachineTest : public SignInTest {};

TEST_F(SignInStateMachineTest, NamesEveryValueAndSaysSoForOneOutOfRange) {
  // The two flags choose the table of names: state, workflow or, with both false, error. The same
  // number therefore reads differently: 5 is TOLLAN_ERROR_NONE as an error but out of range as a
  // workflow. The states are tested at both ends, with 22 the last named one and 23 and -1
  // outside.
  const std::vector<std::tuple<int, bool, bool, std::string>> cases = {
      {0, true, false, "SIGNING_IN_DEFAULT_USER"}, {13, true, false, "STORING_DEVICE_TOKEN"},
      {18, true, false, "SIGNED_IN_STATE"},        {22, true, false, "VOID_STATE"},
      {23, true, false, "STATE IS NOT MENTIONED"}, {-1, true, false, "STATE IS NOT MENTIONED"},
      {2, false, true, "AUTHORISE_USER_WORKFLOW"}, {5, false, true, "SIGN IN WORKFLOW IS NOT MENTIONED"},
      {5, false, false, "TOLLAN_ERROR_NONE"},      {7, false, false, "SIGN IN ERROR STATE IS NOT MENTIONED"},
  };
  for (const auto& [value, isState, isWorkflow, name] : cases) {
    EXPECT_EQ(M::getEnumToString(value, isState, isWorkflow, false), name) << value;
  }
}

TEST_F(SignInStateMachineTest, AVoidValueKeepsItsFieldAndEveryChangeLogsAllThree) {
  machine->changeState(M::SIGNED_IN_STATE, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
  // Cleared so that the log checks below can be met only by the second change, not by the set-up.
  log.clear();
  machine->changeState(M::VOID_STATE, M::VOID_WORKFLOW, M::TOLLAN_PROXY_ERROR_STATE);
  // Only the error had a real value in the second change, so it alone moves; the two void values
  // leave their fields as they were.
  EXPECT_TRUE(stateIs(M::SIGNED_IN_STATE, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_PROXY_ERROR_STATE));
  EXPECT_TRUE(log.contains("CurrentSignInState - SIGNED_IN_STATE"));
  EXPECT_TRUE(log.contains("CurrentSignInWorkflow - AUTHORISE_USER_WORKFLOW"));
  EXPECT_TRUE(log.contains("CurrentSignInErrorState - TOLLAN_PROXY_ERROR_STATE"));
  EXPECT_EQ(runs(), 0U);  // a change never runs the machine
}

TEST_F(SignInStateMachineTest, AClientRequestStartsOnlyFromAnIdleWorkflowAndThenAlwaysRuns) {
  // A sign-out asked for while a sign-in runs changes nothing and does not run.
  machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleClientRequests(M::SIGN_OUT_WORKFLOW);
  EXPECT_TRUE(stateIs(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_EQ(runs(), 0U);

  // A renewal right after a reset changes nothing, but the run starts the default user's sign-in.
  machine->resetStateMachine();
  machine->handleClientRequests(M::AUTHORISE_USER_WORKFLOW);
  // The count runs from the start of the test, so 1 also confirms that the refused sign-out added
  // no run.
  EXPECT_EQ(runs(), 1U);
  EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_WICKET_URL);
  EXPECT_EQ(machine->getCurrentSignInWorkflow(), M::SIGN_IN_WORKFLOW);
  EXPECT_EQ(events("TESSEL_DELEGATED_SIGN_IN").size(), 1U);
  EXPECT_TRUE(profile->m_foundToken) << "the default user's sign-in starts from a stored token";

  // Signed in and idle, a renewal asks for the token: the clock restarts and the old token is forgotten.
  machine->changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  // A token has to be present first, or the check for an empty one would prove nothing.
  profile->m_accessToken = "old-token";
  machine->handleClientRequests(M::AUTHORISE_USER_WORKFLOW);
  EXPECT_TRUE(stateIs(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_EQ(profile->m_accessToken, "");
}

TEST_F(SignInStateMachineTest, TheSignInPageAnswerPicksTheNextState) {
  const std::vector<std::tuple<std::string, M::SignInStates, M::SignInWorkflow>> cases = {
      {"DeviceToken", M::STORING_DEVICE_TOKEN, M::SIGN_IN_WORKFLOW},
      {"AccessToken", M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW},
      {"WicketError", M::FETCHING_WICKET_URL, M::AUTHORISE_USER_WORKFLOW},
  };
  for (const auto& [type, state, workflow] : cases) {
    // Each case starts again from AUTHORISE_USER_WORKFLOW, so the DeviceToken row shows a switch
    // to SIGN_IN_WORKFLOW while the other two show the workflow being kept.
    machine->changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
    machine->handleSignInWorkflowResponse(type, "device-token-1");
    EXPECT_EQ(machine->getCurrentSignInState(), state) << type;
    EXPECT_EQ(machine->getCurrentSignInWorkflow(), workflow) << type;
  }
  // Checked after the loop, so the stored token must also have survived the two later answers.
  EXPECT_EQ(profile->m_deviceToken, "device-token-1");
  EXPECT_FALSE(log.contains("device-token-1"));
}

TEST_F(SignInStateMachineTest, TheCompletionFunctionRunsBeforeTheStateBecomesSignedIn) {
  // Static so that the lambda below can use it without a capture. The assignment that follows
  // resets it if the test is repeated in one process; -1 is no state, so a function that never ran
  // would show up.
  static std::atomic<int> seenState{-1};
  seenState = -1;
  machine->setWorkflowCompleteCallback(M::SIGN_IN_WORKFLOW, [](M::SignInWorkflow workflow) {
    seenState = ApplicationContext::GetInstance()->getSignInStateMachineObj()->getCurrentSignInState();
    return std::string(workflow == M::SIGN_IN_WORKFLOW ? "ok" : "wrong");
  });
  // Starts with an error set, so that TOLLAN_ERROR_NONE at the end shows that success clears it.
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_GENERIC_ERROR_STATE);
  // Set by hand because no profile answer is parsed here; the expiry check at the end depends on
  // it.
  profile->m_expiresIn = 86400;
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  EXPECT_EQ(seenState, M::FETCHING_ACCESS_TOKEN);
  EXPECT_TRUE(stateIs(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_FALSE(machine->isAccessTokenExpired());
}

TEST_F(SignInStateMachineTest, SignOutWaitsWhileDisabledThenGoesOnFromTheTick) {
  machine->changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  context->m_signOutEnabled = false;
  // Given some content so that the check for an empty string shows that the sign-out request drops
  // the arguments, even while it still waits.
  context->setCmdArgsXml("<CommandLineArguments/>");
  machine->handleClientRequests(M::SIGN_OUT_WORKFLOW);
  EXPECT_TRUE(stateIs(M::WAITING_SIGN_OUT_ENABLE, M::SIGN_OUT_WORKFLOW, M::TOLLAN_ERROR_NONE));
  EXPECT_EQ(context->getCmdArgsXml(), "");
  EXPECT_TRUE(host.sent("RecreateView").empty());

  machine->periodicRefreshSignal(30);  // still disabled: back to waiting
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_SIGN_OUT_ENABLE);

  context->m_signOutEnabled = true;
  machine->periodicRefreshSignal(30);
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_SIGNING_OUT_RESPONSE);
  const auto recreate = host.sent("RecreateView");
  ASSERT_EQ(recreate.size(), 1U);
  EXPECT_THAT(recreate[0].xmlData, SameXml("<reason>signout</reason>"));
  EXPECT_FALSE(recreate[0].isAsync);
  std::vector<std::string> order;
  for (const auto& sent : host.sent()) {
    if (sent.message == "SigningOut" || sent.message == "ShowWaitingSpinner" || sent.message == "RecreateView") {
      // Repeats in a row count once: SigningOut, SigningOut, RecreateView would be kept as
      // SigningOut, RecreateView. Only the order of the steps matters here, not how many times
      // each is sent.
      if (order.empty() || order.back() != sent.message) order.push_back(sent.message);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SigningOut", "ShowWaitingSpinner", "RecreateView"}));
  EXPECT_TRUE(machine->isAccessTokenExpired());  // the clock stays at 0 until the next sign-in

  machine->recreateJSView();  // only once per sign-out
  EXPECT_EQ(host.sent("RecreateView").size(), 1U);
}

TEST_F(SignInStateMachineTest, ADelegatedPageThatFailsFallsBackToTheUsualPageOnce) {
  context->m_adminDisabledFeatures.set({{"browserbasedauthentication", "true"}});
  machine->handleClientRequests(M::SIGN_IN_WORKFLOW);
  EXPECT_TRUE(machine->isDelegatedSignIn());
  // Uses at(0), which throws when no event was sent, so the test fails instead of reading past the
  // end.
  EXPECT_THAT(events("TESSEL_DELEGATED_SIGN_IN").at(0).xmlData, HasSubstr("True"));

  // The delegated pages cannot be had: the error is handled, and the flag cleared so that the usual page follows.
  machine->changeState(M::SHOWING_SIGN_IN_WORKFLOW, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  // This single run handles the error and goes on, so the machine is already fetching the usual
  // page's URL when the call returns.
  machine->executeStateMachine();
  EXPECT_FALSE(machine->isDelegatedSignIn());
  EXPECT_TRUE(log.contains("falling back to usual Wicket"));
  EXPECT_EQ(events("GetURLError").size(), 1U);
  EXPECT_EQ(machine->getCurrentSignInState(), M::FETCHING_WICKET_URL);
}

// The tick never waits for a run: a run that holds the machine makes it skip, so the timer registry's lock and the
// execution lock are never waited for in opposite orders.
TEST_F(SignInStateMachineTest, ATickIsSkippedWhileARunHoldsTheMachine) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inRun = false;
  bool release = false;
  // The reply is called inside the run, so blocking here keeps the machine held for as long as the
  // test needs.
  host.reply = [&](const FakeHost::Sent& sent) {
    std::unique_lock lock(mutex);
    // The inRun check lets only the first such message block; the run started by the last tick
    // passes straight through.
    if (sent.message == "SetRunnelWorkflowID" && !inRun) {
      inRun = true;
      changed.notify_all();
      // Waiting gives up the mutex, which the test thread needs in order to see inRun and later to
      // set release.
      changed.wait(lock, [&] { return release; });
    }
    return std::string();
  };
  machine->changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  // Needs a thread of its own, since the call cannot return until release is set further down.
  std::thread run([this] { machine->executeStateMachine(); });
  {
    std::unique_lock lock(mutex);
    // Without this wait the tick could arrive before the run holds the machine, and would then not
    // be skipped.
    changed.wait(lock, [&] { return inRun; });
  }
  // A tick that waited for the run would hang the test here, because release is set only
  // afterwards.
  machine->periodicRefreshSignal(30);
  EXPECT_TRUE(log.contains("Periodic Refresh Signal skipped"));
  EXPECT_FALSE(log.contains("Inside Periodic Refresh Signal"));
  {
    const std::lock_guard lock(mutex);
    // Set under the mutex so that the change cannot slip in between the waiter's check and its
    // sleep, which would lose the wake-up.
    release = true;
  }
  changed.notify_all();
  // Joined before the second tick so that the machine is surely free again, and before the thread
  // object is destroyed, which would end the program if it were still joinable.
  run.join();
  machine->periodicRefreshSignal(30);
  EXPECT_TRUE(log.contains("Inside Periodic Refresh Signal"));
}

TEST_F(SignInStateMachineTest, ARenewedTokenIsToldToTheCoreAndToTheContainer) {
  profile->m_accessToken = "access-token-7";
  // The AUTHORISE_USER_WORKFLOW here makes this a renewal, not a first sign-in.
  machine->changeState(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  // With no view up the page is not reached; the core (and each panel) and the container get only the name.
  const auto updates = host.sent("UpdateUserProfile");
  ASSERT_EQ(updates.size(), 2U);
  EXPECT_EQ(updates[0].targetType, "Core");
  EXPECT_TRUE(updates[0].isAsync);
  EXPECT_EQ(updates[1].targetID, "YarrowContainer_Native");
  for (const auto& update : updates) EXPECT_EQ(update.xmlData, "");
  EXPECT_EQ(host.sent("HideWaitingSpinner2").size(), 1U);
  EXPECT_FALSE(log.contains("access-token-7"));
}

}  // namespace
