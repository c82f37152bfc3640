#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <set>

#include "platform/xml/XmlReader.h"
#include "tests/signin/IdentityFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using Answer = standins::IdentityExtension::Answer;
using SM = SignInStateMachine;

class IdentityAnswersTest : public IdentityTest {
protected:
  void signedIn() {
    extension->storeSignedInUser({});
    profile().m_userID = extension->user().userId;
    profile().m_email = extension->user().email;
    machine().changeState(SM::SIGNED_IN_STATE, SM::IDLE_SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  }

  /// Requests of `api` never reach the extension: the test answers them itself.
  void answerItself(const std::string& api) {
    host.reply = [this, api](const FakeHost::Sent& sent) -> std::string {
      if (closing || sent.targetID != "PallotWrapper_CoreExt") return "";
      if (XmlReader(sent.xmlData).text("/request/api") == api) return "";
      return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
    };
  }

  std::string retryAfter;  // the body of a scripted failure: read while a request is sent, written while none is

  /// What the library sent, as far as signing out and in again goes, in order; a message that goes to several
  /// places counts once.
  std::vector<std::string> signOutRoad() const {
    static const std::set<std::string> kept{"SigningOut", "SignOut", "RecreateView", "SignOutComplete", "GetWicketURL"};
    std::vector<std::string> road;
    for (const auto& sent : host.sent()) {
      std::string name = sent.message;
      if (name == "PALLOTW_REQUEST_MSG") name = XmlReader(sent.xmlData).text("/request/api");
      if (kept.contains(name) && (road.empty() || road.back() != name)) road.push_back(name);
    }
    return road;
  }
};

TEST_F(IdentityAnswersTest, AJumpMemberInAnyCaseThatNamesAWebPageMarksAnAccountPage) {
  for (const auto& [body, jump] : {std::pair{"", false},
                                   {"{}", false},
                                   {"not json", false},
                                   {"[1]", false},
                                   {"{\"jump\":null}", false},
                                   {"{\"JUMP\":\"https://account.test\"}", true},
                                   {"{\"jump\":\"HTTP://account.test/fix?x=1\"}", true},
                                   {"{\"Jump\":{}}", false},
                                   {"{\"Jump\":{\"url\":\"https://account.test\"}}", false},
                                   {"{\"jump\":0}", false},
                                   {"{\"jump\":\"\"}", false},
                                   {"{\"jump\":\"0\"}", false},
                                   {"{\"jump\":\"https://\"}", false},
                                   {"{\"jump\":\"https:///path\"}", false},
                                   {"{\"jump\":\"https://:443/fix\"}", false},
                                   {"{\"jump\":\"https://user@/fix\"}", false},
                                   {"{\"jump\":\"https://user@:443?x=1\"}", false},
                                   {"{\"jump\":\"https://user@account.test:8443/fix\"}", true},
                                   {"{\"jump\":\"javascript:alert(1)\"}", false},
                                   {"{\"jump\":\"file:///etc/passwd\"}", false}}) {
    EXPECT_EQ(isJumpUrlAvailable(body), jump) << body;
  }
}

// A failed renewal whose "jump" names no page shows no account page: it is an identity error, which signs the user
// out and ends in the error dialog.
TEST_F(IdentityAnswersTest, AJumpThatNamesNoPageSignsTheUserOutAsAnIdentityError) {
  for (const char* body : {R"({"jump":{}})", R"({"jump":""})", R"({"jump":0})", R"({"jump":"account"})",
                           R"({"jump":"https://user@:443/fix"})"}) {
    signedIn();
    machine().setTidewellSignOutAckReceivedStatus(true);
    machine().setSignoutType(SM::SIGN_OUT_NO_REASON);
    host.clear();
    extension->forgetRequests();
    answerItself("GetTollanProfile");
    machine().handleClientRequests(SM::AUTHORISE_USER_WORKFLOW);
    Answer failed = Answer::failure("pallotError", "401");
    failed.data = {{"profileData", body}};
    deliver("GetTollanProfile", failed);
    EXPECT_TRUE(host.sent("ShowSignInWorkflow").empty()) << body;
    EXPECT_NE(machine().getCurrentSignInState(), SM::WAITING_USER_SIGN_IN_RESPONSE) << body;
    EXPECT_EQ(extension->requests("SignOut").size(), 1u) << body;
    EXPECT_EQ(machine().getSignoutType(), SM::SIGN_OUT_IDENTITY_ERROR) << body;
    EXPECT_TRUE(eventually([&] { return !host.sent("ShowTollanErrorDialog").empty(); })) << body;
    ASSERT_TRUE(extension->drain());
  }
}

// Whatever wait a failing service asks for, a renewal asks at most six times, the first and five retries, and one
// dialog follows; then nothing more goes out until the user answers it. A negative wait is no wait, and a day's is
// cut to minutes, which the fast clock runs through.
TEST_F(IdentityAnswersTest, ARenewalThatAlwaysFailsAsksSixTimesShowsOneDialogAndWaitsForTheUser) {
  os::Clock::setSpeed(os::Clock::kFastest);
  extension->script("GetTollanProfile", [this](const auto&) {
    Answer failed = Answer::failure("pallotError", "105");
    failed.data = {{"profileData", retryAfter}};
    return failed;
  });
  for (const char* wait : {R"("-1")", "-1", R"("0")", R"("20")", "20", R"("86400000")", "86400000"}) {
    for (const bool loaded : {true, false}) {
      const std::string what = std::string(wait) + (loaded ? " loaded" : " not loaded");
      retryAfter = std::string(R"({"Retry-After":)") + wait + "}";
      signedIn();
      machine().handleSuccessfulSigninViaOrrinServiceOrTollanLib();  // the retries start again
      context->m_loadWorkflowTime = loaded ? 1700000000 : 0;
      host.clear();
      extension->forgetRequests();

      machine().handleClientRequests(SM::AUTHORISE_USER_WORKFLOW);
      const auto dialogs = [&] { return host.sent("ShowAlert").size() + host.sent("ShowTollanErrorDialog").size(); };
      ASSERT_TRUE(eventually([&] { return dialogs() != 0; })) << what;
      ASSERT_TRUE(extension->drain()) << what;
      EXPECT_EQ(extension->requests("GetTollanProfile").size(), 6u) << what;
      EXPECT_EQ(dialogs(), 1u) << what;
      EXPECT_EQ(host.sent(loaded ? "ShowAlert" : "ShowTollanErrorDialog").size(), 1u) << what;
      EXPECT_EQ(machine().getRetryWaitMs(), 0) << what;
      EXPECT_EQ(machine().getCurrentSignInState(), SM::FETCHING_ACCESS_TOKEN) << what;
    }
  }
}

TEST_F(IdentityAnswersTest, AUserCheckThatNeverGotAnAnswerChangesNothing) {
  signedIn();
  struct Case {
    std::function<std::string(const FakeHost::Sent&)> reply;
    bool changed;
    const char* what;
  };
  const auto extensionReply = [this](const FakeHost::Sent& sent) {
    return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
  };
  const Case cases[] = {
      {[](const auto&) { return std::string(); }, false, "empty reply"},
      {[](const auto&) { return std::string("abc"); }, false, "reply not XML"},
      {extensionReply, false, "the same user"},
      {[](const auto&) {
         return standins::IdentityExtension::answerXml("", "GetCurrentUserGUID", Answer::failure("pallotError", "102"));
       },
       true, "the extension's own failure"},
      {[](const auto&) {
         Answer other;
         other.data = {{"userGUID", "OTHER@norvu.test"}};
         return standins::IdentityExtension::answerXml("", "GetCurrentUserGUID", other);
       },
       true, "another user"},
  };
  for (const Case& c : cases) {
    host.reply = c.reply;
    EXPECT_EQ(machine().isCurrentUserChanged(), c.changed) << c.what;
  }
}

// A success that names no page counts as a failure like any other.
TEST_F(IdentityAnswersTest, SixFailedPageUrlsGiveFiveRequestsAgainAndThenTheNetworkError) {
  Answer withoutUrl;
  Answer emptyUrl;
  emptyUrl.data = {{"wicketURL", ""}};
  Answer notAUrl;
  notAUrl.data = {{"wicketURL", "signin.test/page"}};
  for (const auto& [answer, what] : {std::pair{Answer::failure("pallotError", "999"), "a failure"},
                                     {withoutUrl, "a success without a URL"},
                                     {emptyUrl, "a success with an empty URL"},
                                     {notAUrl, "a success with a URL without its scheme"}}) {
    host.clear();
    extension->forgetRequests();
    machine().handleSuccessfulSigninViaOrrinServiceOrTollanLib();  // the page's retries start again
    extension->script("GetWicketURL", [answer = answer](const auto&) { return answer; });
    machine().changeState(SM::FETCHING_WICKET_URL, SM::SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
    machine().executeStateMachine();
    ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInErrorState() == SM::TOLLAN_NETWORK_ERROR_STATE; }))
        << what;
    ASSERT_TRUE(extension->drain());
    EXPECT_EQ(extension->requests("GetWicketURL").size(), 6u) << what;
    EXPECT_EQ(machine().getCurrentSignInState(), SM::FETCHING_WICKET_URL) << what;
    EXPECT_TRUE(host.sent("ShowSignInWorkflow").empty()) << what;
    const auto alerts = host.sent("ShowAlert");
    ASSERT_FALSE(alerts.empty()) << what;
    EXPECT_THAT(alerts.back().xmlData, XmlAt("//onActionMessage", "TollanErrorRetry")) << what;
  }
}

TEST_F(IdentityAnswersTest, AStoredTokenWithoutAProfileFetchesItAndOneWithAProfileSignsIn) {
  for (const bool carried : {false, true}) {
    host.clear();
    extension->storeSignedInUser({});
    extension->setProfileWithDeviceToken(carried);
    profile().m_deviceToken = "device-token-page-1";
    machine().changeState(SM::STORING_DEVICE_TOKEN, SM::SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
    const std::size_t before = extension->requests("GetTollanProfile").size();
    machine().executeStateMachine();
    ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInState() == SM::SIGNED_IN_STATE; })) << carried;
    EXPECT_EQ(extension->requests("GetTollanProfile").size() - before, carried ? 0u : 1u) << carried;
    EXPECT_FALSE(extension->requests("StoreDeviceToken").back().enableLog);
    EXPECT_EQ(profile().m_accessToken, extension->user().accessToken);
  }
  EXPECT_FALSE(logHoldsAnyOf({"device-token-page-1", "access-token-7c1d"}));
}

// A user whose token the extension keeps never sees the sign-in page: from the default user's sign-in and from the
// page address alike, the same run goes on to the profile.
TEST_F(IdentityAnswersTest, AStoredTokenSkipsTheSignInPageFromEitherFirstStep) {
  extension->storeSignedInUser({});
  for (const SM::SignInStates first : {SM::SIGNING_IN_DEFAULT_USER, SM::FETCHING_WICKET_URL}) {
    const std::size_t before = extension->requests("GetTollanProfile").size();
    machine().changeState(first, SM::SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
    machine().executeStateMachine();
    ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInState() == SM::SIGNED_IN_STATE; })) << first;
    EXPECT_EQ(extension->requests("GetTollanProfile").size() - before, 1u) << first;
  }
  EXPECT_TRUE(extension->requests("GetWicketURL").empty());
}

// Each request is answered once, by its own answer: a second answer to it, an answer to an older request and one to
// a request made before a sign-out are dropped, also in the state that waits for their API.
TEST_F(IdentityAnswersTest, OnlyTheAnswerToTheAwaitedRequestIsTakenAndOnlyOnce) {
  const auto profileRequests = [this] {
    std::vector<std::string> ids;
    for (const auto& sent : host.sent("PALLOTW_REQUEST_MSG")) {
      const XmlReader request(sent.xmlData);
      if (request.text("/request/api") == "GetTollanProfile") ids.push_back(request.text("/request/id"));
    }
    return ids;
  };
  const auto answer = [this](const std::string& id, const Answer& answer) {
    deliver(standins::IdentityExtension::answerXml(id, "GetTollanProfile", answer));
  };
  const auto drops = [this] {
    return std::ranges::count_if(log.lines(), [](const auto& line) {
      return line.text.find("dropping an answer to GetTollanProfile") != std::string::npos;
    });
  };
  Answer busy = Answer::failure("pallotError", "105");
  busy.data = {{"profileData", R"({"Retry-After":600000})"}};
  Answer profileData;
  profileData.data = {{"profileData", standins::IdentityExtension::profileJson(extension->user())}};

  answerItself("GetTollanProfile");
  signedIn();
  machine().setTidewellSignOutAckReceivedStatus(true);
  machine().handleClientRequests(SM::AUTHORISE_USER_WORKFLOW);
  ASSERT_EQ(profileRequests().size(), 1u);
  const std::string first = profileRequests()[0];
  answer(first, busy);
  EXPECT_EQ(machine().getCurrentSignInErrorState(), SM::TOLLAN_HTTP_RETRYABLE_ERROR_STATE);
  EXPECT_EQ(drops(), 0);
  answer(first, busy);
  EXPECT_EQ(drops(), 1) << "a second answer to the same request";

  pallot().getTollanProfile(false);
  const std::string second = profileRequests().back();
  answer(first, profileData);
  EXPECT_EQ(drops(), 2) << "an answer to an older request";
  EXPECT_EQ(profile().m_accessToken, "");

  machine().changeState(SM::SIGNING_OUT, SM::SIGN_OUT_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  machine().executeStateMachine();
  ASSERT_TRUE(extension->drain());
  machine().changeState(SM::FETCHING_ACCESS_TOKEN, SM::AUTHORISE_USER_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  answer(second, profileData);
  EXPECT_EQ(drops(), 3) << "an answer to a request made before the sign-out";
  EXPECT_EQ(profile().m_accessToken, "");
  EXPECT_EQ(machine().getCurrentSignInState(), SM::FETCHING_ACCESS_TOKEN);
}

TEST_F(IdentityAnswersTest, AProxyChallengeShowsTheProxyDialogOnceWhileTheProxyErrorLasts) {
  deliver("ProxyAuthRequired", Answer{});
  deliver("ProxyAuthRequired", Answer{});
  EXPECT_EQ(machine().getCurrentSignInErrorState(), SM::TOLLAN_PROXY_ERROR_STATE);
  EXPECT_EQ(host.sent("ShowProxyDialog").size(), 1u);
}

TEST_F(IdentityAnswersTest, AFailedProfileAnswerSetsTheErrorByItsKind) {
  answerItself("GetTollanProfile");
  struct Case {
    Answer answer;
    SM::SignInErrorStates error;
    SM::SignInStates state;  // the account page is shown at once
  };
  Answer jump = Answer::failure("pallotError", "401");
  jump.data = {{"profileData", "{\"JUMP\":\"https://account.test/fix\"}"}};
  for (const Case& c :
       {Case{Answer::failure("pallotError", "103"), SM::TOLLAN_PROXY_ERROR_STATE, SM::FETCHING_ACCESS_TOKEN},
        Case{Answer::failure("pallotError", "105"), SM::TOLLAN_HTTP_RETRYABLE_ERROR_STATE, SM::FETCHING_ACCESS_TOKEN},
        Case{Answer::failure("pallotError", "503"), SM::TOLLAN_NETWORK_ERROR_STATE, SM::FETCHING_ACCESS_TOKEN},
        Case{jump, SM::TOLLAN_ACCOUNT_ERROR_STATE, SM::WAITING_USER_SIGN_IN_RESPONSE},
        Case{Answer::failure("pallotError", "401"), SM::TOLLAN_GENERIC_ERROR_STATE, SM::FETCHING_ACCESS_TOKEN}}) {
    const std::string what = c.answer.subErrorCode + (c.answer.data.empty() ? "" : " with a jump");
    machine().changeState(SM::SIGNED_IN_STATE, SM::IDLE_SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
    machine().handleClientRequests(SM::AUTHORISE_USER_WORKFLOW);
    profile().m_accessToken = "access-token-old";
    deliver("GetTollanProfile", c.answer);
    EXPECT_EQ(machine().getCurrentSignInState(), c.state) << what;
    EXPECT_EQ(machine().getCurrentSignInErrorState(), c.error) << what;
    EXPECT_EQ(profile().m_accessToken, "") << what;
  }
}

TEST_F(IdentityAnswersTest, ASignOutWaitsForTheFileSyncAcknowledgementAndSignsInAgain) {
  signedIn();
  os::Clock::setSpeed(20);  // five seconds of waiting in a quarter of one
  // When the end of the sign-out begins, and when the sign-in after it asks for the page, by the library's clock.
  const auto times = std::make_shared<std::array<std::atomic<os::Clock::Duration::rep>, 2>>();
  host.reply = [this, times](const FakeHost::Sent& sent) -> std::string {
    if (closing) return "";
    const auto now = os::Clock::now().time_since_epoch().count();
    if (sent.message == "SignOutComplete" && !sent.isAsync) (*times)[0] = now;
    if (sent.targetID != "PallotWrapper_CoreExt") return "";
    if (XmlReader(sent.xmlData).text("/request/api") == "GetWicketURL" && (*times)[1] == 0) (*times)[1] = now;
    return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
  };
  machine().setSignoutType(SM::SIGN_OUT_USER_CLICKED);
  machine().handleClientRequests(SM::SIGN_OUT_WORKFLOW);
  ASSERT_TRUE(eventually([&] { return !extension->requests("GetWicketURL").empty(); }));
  EXPECT_GE(os::Clock::Duration((*times)[1] - (*times)[0]), 5s) << "the whole wait for the acknowledgement";
  EXPECT_EQ(signOutRoad(),
            (std::vector<std::string>{"SigningOut", "SignOut", "RecreateView", "SignOutComplete", "GetWicketURL"}));
  EXPECT_TRUE(log.contains("Tidewell sign-out acknowlegement not received"));
  EXPECT_EQ(extension->deviceToken(), "");
  EXPECT_EQ(machine().getCurrentSignInWorkflow(), SM::SIGN_IN_WORKFLOW);
}

TEST_F(IdentityAnswersTest, ASignOutAnsweredWhileItIsSentStillSignsInAgain) {
  signedIn();
  machine().setTidewellSignOutAckReceivedStatus(true);
  // This host hands the answer over before the send returns, on the sending thread.
  host.reply = [this](const FakeHost::Sent& sent) -> std::string {
    if (closing || sent.targetID != "PallotWrapper_CoreExt") return "";
    if (XmlReader(sent.xmlData).text("/request/api") == "SignOut") {
      extension->storeSignedInUser(extension->user(), "");
      deliver("SignOut", Answer{});
      return "";
    }
    return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
  };
  machine().setSignoutType(SM::SIGN_OUT_USER_CLICKED);
  machine().handleClientRequests(SM::SIGN_OUT_WORKFLOW);
  EXPECT_EQ(machine().getCurrentSignInWorkflow(), SM::SIGN_IN_WORKFLOW);
  EXPECT_NE(machine().getCurrentSignInState(), SM::WAITING_SIGNING_OUT_RESPONSE);
  EXPECT_FALSE(extension->requests("GetWicketURL").empty());
  EXPECT_EQ(host.sent("RecreateView").size(), 1u);
}

// The end of a sign-out waits for the file-sync process's acknowledgement, and sends, without holding the machine:
// the timer's tick goes on meanwhile. The answer comes once the run that asked has ended, so that no other run holds
// the machine when the tick comes.
TEST_F(IdentityAnswersTest, ASignOutThatWaitsForItsAcknowledgementLeavesTheTickRunning) {
  signedIn();
  os::Clock::setSpeed(20);
  host.reply = [this](const FakeHost::Sent& sent) -> std::string {
    if (closing) return "";
    if (sent.targetID != "PallotWrapper_CoreExt") return otherReply ? otherReply(sent) : std::string();
    if (XmlReader(sent.xmlData).text("/request/api") == "SignOut") return "";
    return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
  };
  std::atomic<bool> ticked = false;
  otherReply = [this, &ticked](const FakeHost::Sent& sent) {
    if (sent.message == "SignOutComplete" && !sent.isAsync && !ticked.exchange(true)) {
      // The sign-out's end has begun on this thread, just before its wait: a tick comes on another.
      std::async(std::launch::async, [this] { machine().periodicRefreshSignal(5); }).get();
    }
    return std::string();
  };
  machine().handleClientRequests(SM::SIGN_OUT_WORKFLOW);
  extension->storeSignedInUser(extension->user(), "");
  deliver("SignOut", Answer{});
  ASSERT_TRUE(eventually([&] { return !extension->requests("GetWicketURL").empty(); }));
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(log.contains("Inside Periodic Refresh Signal"));
  EXPECT_FALSE(log.contains("Periodic Refresh Signal skipped"));
  EXPECT_EQ(signOutRoad(),
            (std::vector<std::string>{"SigningOut", "SignOut", "RecreateView", "SignOutComplete", "GetWicketURL"}));
}

TEST_F(IdentityAnswersTest, AnAcknowledgedSignOutGoesOnAtOnce) {
  signedIn();
  extension->setAnswerDelay(50ms);
  machine().handleClientRequests(SM::SIGN_OUT_WORKFLOW);
  ASSERT_TRUE(extension->waitForRequest("SignOut").has_value());
  machine().setTidewellSignOutAckReceivedStatus(true);
  ASSERT_TRUE(eventually([&] { return !extension->requests("GetWicketURL").empty(); }));
  EXPECT_FALSE(log.contains("Tidewell sign-out acknowlegement not received"));
}

TEST_F(IdentityAnswersTest, ASignOutAnswerWhileNoRunRecreatesTheViewEndsTheSignOutAtOnce) {
  machine().setTidewellSignOutAckReceivedStatus(true);
  answerItself("SignOut");
  machine().changeState(SM::WAITING_SIGNING_OUT_RESPONSE, SM::VOID_WORKFLOW, SM::VOID_ERROR_STATE);
  pallot().signOut();
  deliver("SignOut", Answer{});
  EXPECT_FALSE(host.sent("SignOutComplete").empty());
  EXPECT_FALSE(extension->requests("GetWicketURL").empty()) << "the default user's sign-in starts again";
}

TEST_F(IdentityAnswersTest, AFailedSignOutEndsInTheIdentityError) {
  signedIn();
  machine().setTidewellSignOutAckReceivedStatus(true);
  extension->script("SignOut", [](const auto&) { return Answer::failure("pallotError", "102"); });
  machine().handleClientRequests(SM::SIGN_OUT_WORKFLOW);
  ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInErrorState() == SM::TOLLAN_GENERIC_ERROR_STATE; }));
  EXPECT_TRUE(extension->requests("GetWicketURL").empty());
}

TEST_F(IdentityAnswersTest, ASignOutElsewhereSignsOutWithoutAskingTheExtension) {
  signedIn();
  machine().setTidewellSignOutAckReceivedStatus(true);
  extension->signOutElsewhere();
  ASSERT_TRUE(eventually([&] { return !extension->requests("GetWicketURL").empty(); }));
  EXPECT_EQ(signOutRoad(), (std::vector<std::string>{"SigningOut", "RecreateView", "SignOutComplete", "GetWicketURL"}));
  EXPECT_EQ(machine().getSignoutType(), SM::SIGN_OUT_BY_PRODUCT);
  const auto hidden = host.sent("HidePreferencesView");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_FALSE(hidden[0].isAsync);
  EXPECT_TRUE(hidden[0].mainThread);
}

TEST_F(IdentityAnswersTest, ASignOutElsewhereDuringASignInOnlyRecordsIt) {
  machine().changeState(SM::WAITING_USER_SIGN_IN_RESPONSE, SM::SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  extension->signOutElsewhere();
  ASSERT_TRUE(extension->drain());
  EXPECT_EQ(machine().getSignoutType(), SM::SIGN_OUT_BY_PRODUCT);
  EXPECT_EQ(machine().getCurrentSignInState(), SM::WAITING_USER_SIGN_IN_RESPONSE);
  EXPECT_EQ(host.sent("HidePreferencesView").size(), 1u);
  EXPECT_TRUE(extension->requests().empty());

  // While signing out, the event only logs.
  machine().changeState(SM::WAITING_SIGNING_OUT_RESPONSE, SM::SIGN_OUT_WORKFLOW, SM::VOID_ERROR_STATE);
  extension->signOutElsewhere();
  ASSERT_TRUE(extension->drain());
  EXPECT_EQ(host.sent("HidePreferencesView").size(), 1u);
}

TEST_F(IdentityAnswersTest, ASignInElsewhereRestartsAWaitingSignInAndLeavesTheSameUserAlone) {
  machine().changeState(SM::WAITING_USER_SIGN_IN_RESPONSE, SM::SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  extension->signInElsewhere({});
  ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInState() == SM::SIGNED_IN_STATE; }));
  EXPECT_EQ(profile().m_userID, extension->user().userId);
  EXPECT_EQ(host.sent("HideTollanView").size(), 1u) << "the sign-in page that waited is hidden";

  const std::size_t asked = extension->requests().size();
  extension->signInElsewhere({});
  ASSERT_TRUE(extension->drain());
  EXPECT_EQ(machine().getCurrentSignInState(), SM::SIGNED_IN_STATE);
  const auto all = extension->requests();
  ASSERT_EQ(all.size(), asked + 1);
  EXPECT_EQ(all.back().api, "GetCurrentUserGUID");
}

}  // namespace
