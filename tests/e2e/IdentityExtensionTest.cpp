#include <gmock/gmock.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using standins::IdentityExtension;

namespace {

/// The library and the host's identity extension, speaking through the C interface only.
class IdentityExtensionTest : public RootTest {
protected:
  IdentityExtensionTest() {
    // The sign-out waits five seconds for the file-sync process, which is not there.
    sandbox.setSettingJson("clockSpeed", "25");
  }

  /// What the library sent, as far as signing out and in again goes, in order; a message that goes to several
  /// places counts once.
  std::vector<std::string> road() const {
    std::vector<std::string> names;
    for (const HostMessage& message : host.received()) {
      std::string name = message.message;
      if (name == "PALLOTW_REQUEST_MSG") name = XmlReader(message.xmlData).text("/request/api");
      static const std::set<std::string> kept{"SigningOut",      "SignOut",      "RecreateView",
                                              "SignOutComplete", "GetWicketURL", "SignInComplete"};
      if (kept.contains(name) && (names.empty() || names.back() != name)) names.push_back(name);
    }
    return names;
  }

  /// The sign-in state that the library logged last.
  std::string lastState() const {
    static constexpr std::string_view kPrefix = "CurrentSignInState - ";
    std::string state;
    for (const auto& line : host.logLines()) {
      if (line.text.starts_with(kPrefix)) state = line.text.substr(kPrefix.size());
    }
    return state;
  }
  std::size_t signInsCompleted() const {
    return static_cast<std::size_t>(std::ranges::count_if(host.received(), [](const HostMessage& sent) {
      return sent.message == "SignInComplete" && sent.targetType == "Core";
    }));
  }
  /// Signs the extension's stored user in and returns the id of the profile request that signed them in.
  std::string signInStoredUser() {
    EXPECT_EQ(host.initialize(), 0);
    host.identity().storeSignedInUser(userA);
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    EXPECT_TRUE(eventually([&] { return signInsCompleted() == 1 && lastState() == "SIGNED_IN_STATE"; }));
    const auto asked = host.identity().requests("GetTollanProfile");
    return asked.empty() ? "" : asked.back().id;
  }
  /// The user signs out here, and the sign-in page shows.
  void signOutToThePage() {
    host.send(HostMessage::toLibrary("SignOut"));
    EXPECT_TRUE(eventually([&] { return lastState() == "WAITING_USER_SIGN_IN_RESPONSE"; }));
  }
  /// The profile document that a panel gets; "" while nobody is signed in.
  std::string profileXml() { return host.send(HostMessage::toLibrary("GetUserProfileXml")).text; }
  /// Another answer to an earlier request, delivered now.
  void answerLate(const std::string& id, const IdentityExtension::Answer& answer) {
    host.identity().deliverLater("GetTollanProfile", answer, id);
    ASSERT_TRUE(host.identity().drain());
    ASSERT_TRUE(host.drain());
  }
  static IdentityExtension::Answer profileOf(const IdentityExtension::User& user) {
    IdentityExtension::Answer answer;
    answer.data = {{"profileData", IdentityExtension::profileJson(user)}};
    return answer;
  }

  IdentityExtension::User userA;
  IdentityExtension::User userB{.userId = "B0B0B0B0B0123456789ABCDE@norvu.test",
                                .email = "brook@example.test",
                                .name = "Brook Vale",
                                .firstName = "Brook",
                                .lastName = "Vale",
                                .displayName = "Brook",
                                .accessToken = "access-token-b-91e2",
                                .refreshToken = "refresh-token-b-04c7"};
  Host host;
};

TEST_F(IdentityExtensionTest, AStoredUserSignsInAndASignOutElsewhereBringsBackTheSignInPage) {
  ASSERT_EQ(host.initialize(), 0);
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("SignInComplete", 20s).has_value());
  EXPECT_EQ(host.identity().requests("GetTollanProfile").size(), 1u);
  EXPECT_TRUE(host.identity().requests("GetWicketURL").empty());

  // Signed out through another product: the library signs out without asking the extension, then shows the page.
  host.identity().signOutElsewhere();
  ASSERT_TRUE(host.identity().waitForRequest("GetWicketURL", 20s).has_value());
  EXPECT_EQ(road(), (std::vector<std::string>{"SignInComplete", "SigningOut", "RecreateView", "SignOutComplete",
                                              "GetWicketURL"}));
  const auto hidden = host.waitForMessage("HidePreferencesView", 1s);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->mainThread);

  for (const auto& line : host.logLines()) {
    for (const char* secret : {"access-token-7c1d", "refresh-token-2f9a", "device-token-stored-1"}) {
      EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
  }
  // Each answer is reported, without its data.
  const auto events = host.analyticsEvents();
  EXPECT_TRUE(std::ranges::any_of(
      events, [](const HostMessage& sent) { return sent.xmlData.find("PallotSigningEvent") != std::string::npos; }));
  for (const HostMessage& sent : events) EXPECT_EQ(sent.xmlData.find("access-token-7c1d"), std::string::npos);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(IdentityExtensionTest, AUserWhoSignsOutIsSignedOutAtTheExtensionAndGetsAFreshView) {
  ASSERT_EQ(host.initialize(), 0);
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("SignInComplete", 20s).has_value());
  const auto firstView = host.waitForMessage("CreateView", 20s);
  ASSERT_TRUE(firstView.has_value());
  // The user can sign out once the sign-in has wholly ended.
  ASSERT_TRUE(eventually([&] {
    const auto lines = host.logLines();
    return std::ranges::any_of(lines,
                               [](const auto& line) { return line.text == "CurrentSignInState - SIGNED_IN_STATE"; });
  }));

  EXPECT_EQ(host.send(HostMessage::toLibrary("SignOut")).text, "");
  ASSERT_TRUE(host.identity().waitForRequest("GetWicketURL", 20s).has_value());
  EXPECT_EQ(road(), (std::vector<std::string>{"SignInComplete", "SigningOut", "SignOut", "RecreateView",
                                              "SignOutComplete", "GetWicketURL"}));
  EXPECT_EQ(host.identity().requests("SignOut").size(), 1u) << "this sign-out is the user's, so the extension hears it";
  const auto deleted = host.waitForMessage("DeleteView", 20s);
  const auto secondView = host.waitForMessage("CreateView", 20s, 2);
  ASSERT_TRUE(deleted.has_value());
  ASSERT_TRUE(secondView.has_value());
  // A view's id starts with the number of views made in this process so far.
  const auto count = [](const HostMessage& view) {
    const std::string id = XmlReader(view.xmlData).text("/data/instanceID");
    return std::stoi(id.substr(0, id.find('-')));
  };
  EXPECT_EQ(count(*secondView), count(*firstView) + 1);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(IdentityExtensionTest, ARenderProcessThatEndsWhileTheSignInPageWaitsGetsItsViewBack) {
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.identity().waitForRequest("GetWicketURL", 20s).has_value()) << "nobody is signed in";
  const auto firstView = host.waitForMessage("CreateView", 20s);
  ASSERT_TRUE(firstView.has_value());

  // The handler runs on the host's thread, which must come back although the sign-in wait goes on.
  EXPECT_EQ(host.send(HostMessage::toLibrary("OnRenderProcessTerminated")).text, "true");
  ASSERT_TRUE(host.waitForMessage("DeleteView", 20s).has_value());
  ASSERT_TRUE(host.waitForMessage("CreateView", 20s, 2).has_value());
  EXPECT_TRUE(host.identity().requests("SignOut").empty());
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(IdentityExtensionTest, AProfileRequestBeforeSignInIsRefusedToTheAskingModule) {
  ASSERT_EQ(host.initialize(), 0);
  HostMessage request =
      HostMessage::toLibrary("GetTollanProfileForClient",
                             "<data><clientInfo><clientId>apps</clientId><clientSecret>client-secret-77</clientSecret>"
                             "<clientScope>openid</clientScope></clientInfo><requestID>q-1</requestID></data>");
  EXPECT_EQ(host.send(request).text, "");
  const auto reply = host.waitForMessage("TollanProfileForClient", 5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->targetID, "AppsPanel_BL");
  const XmlReader result(reply->xmlData);
  EXPECT_EQ(result.text("status"), "failure");
  EXPECT_EQ(result.text("errorCode"), "stateMachineNotReady");
  EXPECT_EQ(result.text("requestID"), "q-1");
  EXPECT_TRUE(host.identity().requests("GetTollanProfileForClient").empty());
  EXPECT_FALSE(host.logged("client-secret-77"));

  // An answer message is acknowledged whatever it holds.
  EXPECT_EQ(host.send(HostMessage::toLibrary("PALLOTW_RESPONSE_MSG", "abc")).text, "true");
  ASSERT_EQ(host.finalize(), 0);
}

// A's sign-in is over: its answer, coming once more while the sign-in page shows, signs nobody in.
TEST_F(IdentityExtensionTest, AnAnswerForASignedOutUserWhileTheSignInPageShowsIsDropped) {
  const std::string idA = signInStoredUser();
  ASSERT_FALSE(idA.empty());
  signOutToThePage();
  answerLate(idA, profileOf(userA));
  EXPECT_EQ(lastState(), "WAITING_USER_SIGN_IN_RESPONSE");
  EXPECT_EQ(signInsCompleted(), 1u);
  EXPECT_EQ(profileXml(), "") << "A's token is back";
  EXPECT_EQ(host.identity().requests("GetTollanProfile").size(), 1u);
  EXPECT_TRUE(
      host.logged("Inside handlePallotWCallback: dropping an answer to GetTollanProfile that the state "
                  "WAITING_USER_SIGN_IN_RESPONSE does not wait for"));
  ASSERT_EQ(host.finalize(), 0);
}

// B signed in after A signed out; A's late answer, a profile or a failure, changes nothing of B's.
class LateAnswerTest : public IdentityExtensionTest {
protected:
  void answerLateAfterTheNextUserSignedIn(const IdentityExtension::Answer& late) {
    const std::string idA = signInStoredUser();
    ASSERT_FALSE(idA.empty());
    signOutToThePage();
    host.identity().signInElsewhere(userB);
    ASSERT_TRUE(eventually([&] { return signInsCompleted() == 2 && lastState() == "SIGNED_IN_STATE"; }));
    ASSERT_THAT(profileXml(), testing::HasSubstr(userB.email));

    answerLate(idA, late);
    EXPECT_EQ(lastState(), "SIGNED_IN_STATE");
    const std::string profile = profileXml();
    EXPECT_THAT(profile, testing::HasSubstr(userB.email));
    EXPECT_THAT(profile, testing::HasSubstr(userB.accessToken));
    EXPECT_THAT(profile, testing::Not(testing::HasSubstr(userA.email)));
    EXPECT_EQ(host.identity().requests("SignOut").size(), 1u) << "only A's own sign-out";
    EXPECT_EQ(signInsCompleted(), 2u);
    ASSERT_EQ(host.finalize(), 0);
  }
};

TEST_F(LateAnswerTest, TheSignedOutUsersProfileDoesNotReplaceTheNextUser) {
  answerLateAfterTheNextUserSignedIn(profileOf(userA));
}

TEST_F(LateAnswerTest, TheSignedOutUsersFailureDoesNotSignTheNextUserOut) {
  answerLateAfterTheNextUserSignedIn(IdentityExtension::Answer::failure("pallotError", "401"));
}

}  // namespace
