/*
 * Drives the ErrorDialogManager of a live context and judges it by what the fake host received:
 * "ShowAlert" records stand for the screen, and messages addressed to an alert's receiver are its
 * answers. Tests queue alerts with showScrimDialog, then click, hide or let the connectivity
 * checker act, while the scripted "IsOnline" reply decides whether the network is up. The checker
 * has its own thread and follows the simulated clock, so tests advance time or poll until a
 * condition holds, and TearDown stops it before the context goes. RetrySchedule is also tested
 * alone, tick by tick.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "tests/ui/InProcessHost.h"
#include "ui/AlertData.h"
#include "ui/ErrorDialogManager.h"
#include "ui/scrims/RetrySchedule.h"

namespace {

// The receiver name is repeated in the context and the instance ID, so a test can tell whose alert
// an answer carries: "Files_BL" gives the instance "Files_BL-instance".
AlertData alert(AlertData::ScrimType type, const std::string& receiver, const std::string& action) {
  AlertData one;
  one.visibilityState = type;
  one.onActionMessage = action;
  one.context = "<ctx>" + receiver + "</ctx>";
  one.ActionReceiverClientInfo = {receiver, "1.0", receiver + "-instance"};
  return one;
}

class ErrorDialogManagerTest : public InProcessHostTest {
protected:
  ErrorDialogManagerTest() {
    // Evaluated at the moment of the question, on the thread that sends it, so a test changes the
    // network simply by setting the flag.
    respond("IsOnline", [this](const Sent&) { return online ? "true" : "false"; });
    respond("LocalizeData", [](const Sent& sent) {
      const std::string key = XmlReader(sent.xmlData).text("//localizeData/data");
      static const std::map<std::string, std::string> kTexts{{"$$$/TESSEL/NoInternetText", "No internet"},
                                                             {"$$$/TESSEL/UnreachableText", "Unreachable"},
                                                             {"$$$/TESSEL/UnreachableTextShort", "Unreachable."},
                                                             {"$$$/TESSEL/ScrimRetry", "Retry"},
                                                             {"$$$/TESSEL/ScrimContinue", "Continue"}};
      const auto found = kTexts.find(key);
      // A key without a text gets the undefined element, which LocManager reads as an empty
      // string.
      return found == kTexts.end() ? std::string("<undefined/>")
                                   : "<localizedData><data>" + found->second + "</data></localizedData>";
    });
  }
  void TearDown() override {
    // The checker has to end first: it asks the host through the context, and the scripted reply
    // reads a member of this fixture.
    scrims().stopThreads();
    InProcessHostTest::TearDown();
  }

  ErrorDialogManager& scrims() { return *context->getErrorDialogManager(); }

  /// The answers that one receiver was sent, by message name.
  std::vector<std::string> answersTo(const std::string& receiver) const {
    std::vector<std::string> names;
    // Matches on the target alone and keeps the sending order, so a retry, a plain answer and a
    // cancel all appear under the receiver.
    for (const auto& sent : host.sent())
      if (sent.targetID == receiver) names.push_back(sent.message);
    return names;
  }

  /// The alerts put on the container UI, as their scrim type and text.
  std::vector<std::string> shown() const {
    std::vector<std::string> seen;
    // Taking a scrim down is a "ShowAlert" record too, so "hide_modal:" counts as an entry here.
    // Nothing follows the colon when the alert has no text.
    for (const auto& sent : host.sent("ShowAlert")) {
      const XmlReader record(sent.xmlData);
      seen.push_back(record.text("/AlertData/visibilityState") + ":" + record.text("/AlertData/alertText"));
    }
    return seen;
  }

  // Atomic because the test thread sets it while the checker's thread may be reading it through
  // the "IsOnline" reply.
  std::atomic<bool> online = false;
};

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(ErrorDialogManagerTest, AlertsGroupByTypeAndTheNetworksReturnAnswersTheWholeGroupOnce) {
  AlertData modal = alert(AlertData::modal, "Apps_BL", "Restart");
  AlertData first = alert(AlertData::no_network, "Apps_BL", "Retry");
  AlertData again = alert(AlertData::no_network, "Apps_BL", "Retry");
  AlertData other = alert(AlertData::no_network, "Files_BL", "Retry");
  scrims().showScrimDialog(modal);
  scrims().showScrimDialog(first);
  scrims().showScrimDialog(again);
  scrims().showScrimDialog(other);
  // Three network alerts went in, but `again` repeats the receiver and action of `first`, which
  // leaves Apps_BL and Files_BL.
  EXPECT_EQ(scrims().IsNoInternetScrimPending(), 2) << "the same receiver and action come once";
  EXPECT_THAT(shown(), ElementsAre("modal:")) << "the network group waits behind the modal";

  // The click answers the modal, hides it and brings up the next group. The network is still down,
  // hence the "No internet" wording.
  scrims().triggerAcceptClick();
  EXPECT_THAT(answersTo("Apps_BL"), ElementsAre("Restart"));
  EXPECT_THAT(shown(), ElementsAre("modal:", "hide_modal:", "no_network:No internet"));

  // Back online: the checker retries for both panels, takes the scrim down, and says so once.
  online = true;
  // Files_BL was queued last, so its answer marks the end of the group's retries.
  ASSERT_TRUE(advanceUntil([&] { return answersTo("Files_BL").size() == 1U; }, 1s));
  EXPECT_THAT(answersTo("Apps_BL"), ElementsAre("Restart", "Retry"));
  EXPECT_FALSE(scrims().isAnyScrimShown());
  const auto retries = host.sent("Retry");
  ASSERT_EQ(retries.size(), 2U);
  EXPECT_EQ(retries[1].xmlData, "<ctx>Files_BL</ctx>");
  EXPECT_EQ(retries[1].targetInstanceID, "Files_BL-instance");
  EXPECT_TRUE(retries[1].isAsync);
  ASSERT_TRUE(advanceUntil([&] { return !scrims().checkerRunning; }, 1s));
  // Five more simulated seconds after the checker has ended give a repeated announcement the
  // chance to show up in the count below.
  for (int tick = 0; tick < 5; ++tick) os::Clock::advance(1s);
  EXPECT_EQ(count("NetworkIsOnline"), 1U);
  EXPECT_EQ(host.sent("NetworkIsOnline")[0].targetType, "Core");
}

TEST_F(ErrorDialogManagerTest, OfflineAcceptShowsTheScrimAgainAndCancelGoesOnOffline) {
  AlertData scrim = alert(AlertData::no_network, "Apps_BL", "Retry");
  scrims().showScrimDialog(scrim);
  EXPECT_THAT(shown(), ElementsAre("no_network:No internet"));
  const auto first = XmlReader(host.sent("ShowAlert")[0].xmlData);
  EXPECT_EQ(first.text("/AlertData/okText"), "Retry");
  EXPECT_EQ(first.text("/AlertData/cancelText"), "Continue");

  // Offline, accepting sends no answer. The alert stays queued and a second "ShowAlert" record
  // puts it back on the screen.
  scrims().triggerAcceptClick();
  EXPECT_THAT(answersTo("Apps_BL"), IsEmpty()) << "a retry cannot work offline";
  EXPECT_EQ(shown().size(), 2U);

  // A cancel is reported as the alert's action with "Cancel" appended, here "RetryCancel", and it
  // sets the flag that changes how later network scrims are treated.
  scrims().triggerCancelClick();
  EXPECT_THAT(answersTo("Apps_BL"), ElementsAre("RetryCancel"));
  EXPECT_TRUE(scrims().orangeBarShown);

  // Offline by choice: the next no-network scrim is answered at once, with the offline bar in its place.
  AlertData later = alert(AlertData::no_network, "Files_BL", "Sync");
  scrims().showScrimDialog(later);
  EXPECT_THAT(answersTo("Files_BL"), ElementsAre("SyncCancel"));
  EXPECT_EQ(count("ShowContinueOfflineBar"), 1U);
  EXPECT_FALSE(scrims().isAnyScrimShown());

  AlertData quiet = alert(AlertData::no_network, "Files_BL", "Quiet");
  quiet.isAutoRetry = true;
  scrims().showScrimDialog(quiet);
  // The count runs from the start of the test, so staying at one means this alert added no bar.
  EXPECT_EQ(count("ShowContinueOfflineBar"), 1U) << "an auto-retrying alert opening the queue shows no bar";

  // Clearing the flag ends the offline choice: an alert with the same receiver and action as
  // `later` now reaches the screen instead of being cancelled at once.
  scrims().clearOrangeBarShown();
  AlertData shownAgain = alert(AlertData::no_network, "Files_BL", "Sync");
  scrims().showScrimDialog(shownAgain);
  EXPECT_TRUE(scrims().isAnyScrimShown());
}

TEST_F(ErrorDialogManagerTest, TheWordingFollowsTheNetworkAndTheUnreachableTextOffersNoWayOffline) {
  online = true;
  AlertData signIn = alert(AlertData::signin, "Sign_BL", "SignIn");
  scrims().showScrimDialog(signIn);
  EXPECT_EQ(shown().back(), "signin:Unreachable") << "online, the service is what cannot be reached";
  // The host would still answer that it is online, so the changed wording shows that the first
  // argument decides here.
  scrims().showNextScrim(false, false);
  EXPECT_EQ(shown().back(), "signin:No internet");
  scrims().orangeBarShown = true;
  scrims().showNextScrim(true, false);
  EXPECT_EQ(shown().back(), "signin:Unreachable.") << "the short wording beside the offline bar";
  // The offline bar shortens the unreachable wording but leaves the offline wording as it was.
  scrims().showNextScrim(false, false);
  EXPECT_EQ(shown().back(), "signin:No internet");

  // The flag must be cleared as well as the queue: with the bar still marked as shown, the next
  // network scrim would be cancelled at once and never shown.
  scrims().dismissAllScrims();
  scrims().clearOrangeBarShown();
  AlertData unreachable = alert(AlertData::no_network, "Files_BL", "Retry");
  // A text set by the caller is kept, and because it equals the localized unreachable text the
  // cancel button loses its label.
  unreachable.alertText = "Unreachable";
  scrims().showScrimDialog(unreachable);
  const XmlReader last(host.sent("ShowAlert").back().xmlData);
  EXPECT_EQ(last.text("/AlertData/alertText"), "Unreachable");
  EXPECT_EQ(last.text("/AlertData/okText"), "Retry");
  EXPECT_EQ(last.text("/AlertData/cancelText"), "") << "going on offline would not help";
}

TEST_F(ErrorDialogManagerTest, HideRequestsTakeDownTheirTargetsOnly) {
  online = true;
  AlertData modal = alert(AlertData::modal, "Apps_BL", "Restart");
  AlertData later = alert(AlertData::generic, "Files_BL", "Later");
  scrims().showScrimDialog(modal);
  scrims().showScrimDialog(later);
  // A hide request takes the same entry point as an alert. Its type says what kind to hide and its
  // action names the target, so the receiver can stay empty.
  AlertData hideLater = alert(AlertData::hide_modal, "", "Later");
  scrims().showScrimDialog(hideLater);
  EXPECT_EQ(shown().size(), 1U) << "a later group goes without touching the screen";

  // An action that nothing in the queue carries changes nothing: the modal stays up, and the two
  // records checked below leave no room for an extra one.
  AlertData hideMissing = alert(AlertData::hide_modal, "", "Nothing");
  scrims().showScrimDialog(hideMissing);
  AlertData hideModal = alert(AlertData::hide_modal, "", "Restart");
  scrims().showScrimDialog(hideModal);
  EXPECT_THAT(shown(), ElementsAre("modal:", "hide_modal:"));
  EXPECT_FALSE(scrims().isAnyScrimShown());

  AlertData a = alert(AlertData::signin, "A", "SignIn");
  AlertData b = alert(AlertData::signin, "B", "Other");
  AlertData c = alert(AlertData::signin, "C", "SignIn");
  for (AlertData* one : {&a, &b, &c}) scrims().showScrimDialog(*one);
  // This request also reaches the sign-in group, though its type speaks of the network. A and C
  // share the action "SignIn" and go unanswered, while B, which came in the same group under
  // "Other", is sent its own action. Nothing remains on the screen.
  AlertData hide = alert(AlertData::hide_no_network, "", "SignIn");
  scrims().showScrimDialog(hide);
  EXPECT_THAT(answersTo("B"), ElementsAre("Other"));
  EXPECT_THAT(answersTo("A"), IsEmpty());
  EXPECT_THAT(answersTo("C"), IsEmpty());
  EXPECT_FALSE(scrims().isAnyScrimShown());
}

TEST_F(ErrorDialogManagerTest, TheCheckerRetriesOnlyANetworkHeadGroupAndNeverAQuestion) {
  online = true;
  AlertData question = alert(AlertData::modal, "Apps_BL", "Decide");
  AlertData network = alert(AlertData::no_network, "Files_BL", "Retry");
  scrims().showScrimDialog(question);
  scrims().showScrimDialog(network);
  scrims().RunCheckForInternetThread();
  // Well past the first timed retry: the question at the head stays unanswered.
  for (int tick = 0; tick < 40; ++tick) {
    os::Clock::advance(1s);
    // A short real pause per simulated second lets the checker's thread run, so the missing
    // answers mean that it held back and not that it had no time.
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_THAT(answersTo("Apps_BL"), IsEmpty());
  EXPECT_THAT(answersTo("Files_BL"), IsEmpty());

  // Answering the question moves the network group to the head, where the checker may retry it.
  scrims().triggerAcceptClick();
  EXPECT_THAT(answersTo("Apps_BL"), ElementsAre("Decide"));
  ASSERT_TRUE(advanceUntil([&] { return !answersTo("Files_BL").empty(); }, 1s)) << "then the network group retries";
  EXPECT_THAT(answersTo("Files_BL"), ElementsAre("Retry"));
  // The announcement and the end of the checker may follow the retry a little later on its thread,
  // so both are polled for.
  ASSERT_TRUE(eventually([&] { return count("NetworkIsOnline") == 1U && !scrims().checkerRunning; }));
}

TEST_F(ErrorDialogManagerTest, ATimedRetryWhileOnlineShowsTheScrimBehindIt) {
  online = true;
  AlertData network = alert(AlertData::no_network, "Files_BL", "Retry");
  AlertData question = alert(AlertData::modal, "Apps_BL", "Decide");
  scrims().showScrimDialog(network);
  scrims().showScrimDialog(question);
  ASSERT_TRUE(advanceUntil([&] { return !answersTo("Files_BL").empty(); }, 1s));
  // Polled because the question is shown by the checker's thread after the retry has been sent. It
  // must be shown, not answered.
  ASSERT_TRUE(eventually([&] { return shown().back() == "modal:"; })) << "the question comes up once the retry went";
  EXPECT_THAT(answersTo("Apps_BL"), IsEmpty());
}

TEST_F(ErrorDialogManagerTest, AStopWhileTheCheckerAwaitsTheHostEndsBesideAClickAndStartsNoCheckerAgain) {
  // The host holds the checker's question until the test lets it go.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  // `holding` is the test's wish to block the host, `held` the reply's sign that it really is
  // blocked. The mutex guards both.
  bool held = false;
  respond("IsOnline", [&](const Sent&) {
    std::unique_lock lock(mutex);
    // Questions asked before the hold, such as those while the scrim is being shown, are answered
    // at once and cannot block the test thread.
    if (!holding) return std::string("false");
    held = true;
    changed.notify_all();
    // Waiting releases the mutex, so the test can see `held` and later clear `holding`.
    changed.wait(lock, [&] { return !holding; });
    return std::string("false");
  });
  AlertData scrim = alert(AlertData::no_network, "Apps_BL", "Retry");
  scrims().showScrimDialog(scrim);
  {
    std::unique_lock lock(mutex);
    holding = true;
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return held; })) << "the checker never asked";
  }

  std::atomic<bool> stopped = false;
  // Runs on its own thread because the checker is stuck in the host's reply, and the test must
  // stay free to release it.
  std::thread stop([&] {
    scrims().stopThreads();
    stopped = true;
  });
  // The flag falls while the checker is still held, so it tells of the request to stop and not of
  // the thread's end.
  ASSERT_TRUE(eventually([&] { return !scrims().checkerRunning; }));
  // A click meanwhile shows the scrim again, and starts no checker to join the one that is stopping.
  std::atomic<bool> clicked = false;
  std::thread click([&] {
    scrims().triggerAcceptClick();
    clicked = true;
  });
  // Checked before the host is released: a click that joined the checker, or asked "IsOnline"
  // itself, would still be blocked here.
  EXPECT_TRUE(eventually([&] { return clicked.load(); })) << "the click waits for the checker";
  {
    const std::lock_guard lock(mutex);
    holding = false;
  }
  changed.notify_all();
  // A failed EXPECT goes on to the joins, which matters because destroying a joinable std::thread
  // terminates the process.
  EXPECT_TRUE(eventually([&] { return stopped && clicked; }));
  stop.join();
  click.join();
  EXPECT_FALSE(scrims().checkerRunning);

  // Stopped for good: a new network scrim starts no checker.
  AlertData later = alert(AlertData::signin, "Files_BL", "SignIn");
  scrims().showScrimDialog(later);
  // The explicit start is refused as well, not just the one a new scrim would cause.
  scrims().RunCheckForInternetThread();
  EXPECT_FALSE(scrims().checkerRunning);
}

TEST(RetryScheduleTest, TimedRetriesGrowApartStopAfterTheFifthAndRestartOffline) {
  RetrySchedule schedule;
  std::vector<int> retries;
  for (int tick = 0; tick <= 800; ++tick) {
    if (tick == 600) schedule.offline();  // seen offline: the table starts again from here
    // At tick N the schedule has been advanced N times, since due() is asked before next().
    if (schedule.due()) retries.push_back(tick);
    schedule.next();
  }
  // From the start the gaps are 5, 15, 30, 60 and 300 ticks. Going offline at 600 makes a retry
  // due at once, then the gaps 15, 30 and 60 follow. The next gap of 300 would lead to 1005, past
  // the loop's end at 800.
  EXPECT_THAT(retries, ElementsAre(5, 20, 50, 110, 410, 600, 615, 645, 705));
}

TEST_F(ErrorDialogManagerTest, TakingTheScrimsDownShowsTheSpinnerUntilAUserWithAnAddressIsSignedIn) {
  struct Row {
    const char* token;
    const char* email;
    bool spinner;
  };
  // The four rows cover each mix of token and address; the spinner stays away when both are set.
  for (const Row& row :
       {Row{"", "", true}, Row{"token", "", true}, Row{"", "a@b.test", true}, Row{"token", "a@b.test", false}}) {
    UserProfileData& profile = *context->getUserProfile();
    profile.setField(&UserProfileData::m_accessToken, row.token);
    profile.setField(&UserProfileData::m_email, row.email);
    AlertData modal = alert(AlertData::modal, "Apps_BL", "Restart");
    scrims().showScrimDialog(modal);
    // Drops what showing the modal sent, and the earlier rows' messages, so the count belongs to
    // this dismissal.
    host.clear();
    scrims().dismissAllScrims();
    EXPECT_EQ(host.sent("ShowWaitingSpinner").size(), row.spinner ? 1U : 0U) << row.token << "/" << row.email;
  }
}

}  // namespace
