#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/xml/XmlReader.h"
#include "standins/host/Broker.h"
#include "standins/host/NotificationEngineExtension.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/support/XmlMatchers.h"

using standins::ContextService;
using standins::Host;
using standins::HostMessage;
using standins::NotificationObserver;
using testing::ElementsAre;

namespace {

constexpr const char* kCommandNamespace = "com.norvu.tessel.command.v1";

/// A user whose device token the identity extension has stored, signing in against the identity and context
/// services on loopback, with the command-centre broker knowing the shared-libraries helper.
class SignInCompletionTest : public SignedInHostTest {
protected:
  SignInCompletionTest() {
    contextService.useFrom(sandbox);
    // How much the host had been sent when the user context was first asked for.
    contextService.server().route("GET", ContextService::kFeaturesPath, [this](const standins::HttpServerRequest&) {
      std::size_t none = 0;
      sentBeforeFetch.compare_exchange_strong(none, host.received().size());
      return standins::HttpReply{.body = "<feature-response/>"};
    });
  }

  void knowHelper(bool running) {
    host.broker().addProcess({"SHELVAN", sandbox.path("Applications/Utilities/Norvu/Shelvan/Shelvan"), true, running});
  }

  /// The position in what the host was sent of the first message that `matches`; the count of messages if none.
  std::size_t position(const std::function<bool(const HostMessage&)>& matches) const {
    const std::vector<HostMessage> sent = host.received();
    return static_cast<std::size_t>(std::ranges::find_if(sent, matches) - sent.begin());
  }
  std::size_t position(const std::string& name, const std::string& target) const {
    return position([&](const HostMessage& message) { return message.message == name && message.targetID == target; });
  }

  static bool toItself(const HostMessage& message) {
    return message.message == "ProcessCommandLine" && message.targetID == Host::kLibraryApplet;
  }

  std::vector<HostMessage> launches() {
    std::vector<HostMessage> found;
    for (const HostMessage& message : host.broker().inbox("")) {
      if (message.message == "launchAppEx") found.push_back(message);
    }
    return found;
  }

  ContextService contextService{service.authority()};
  std::atomic<std::size_t> sentBeforeFetch = 0;
};

TEST_F(SignInCompletionTest, AStoredTokenSignInTellsEveryPartyInTurnAndEndsWithTheCommandLineToItself) {
  knowHelper(false);
  signIn(Host::commandLine());
  const auto commandLine = waitForCommandLineToItself();
  ASSERT_TRUE(commandLine.has_value()) << "the sign-in never completed";
  ASSERT_TRUE(host.drain());
  const standins::IdentityExtension::User user = host.identity().user();

  // Who signed in: the preferences extension learns the person GUID, the analytics extension the user id.
  std::vector<HostMessage> guids;
  for (const HostMessage& message : host.received())
    if (message.message == "SetPersonGuid") guids.push_back(message);
  ASSERT_EQ(guids.size(), 2U);
  EXPECT_EQ(guids[0].targetID, "ZetPrefs_CoreExt");
  EXPECT_EQ(guids[0].xmlData, "<zetprefs><pguid>5A1C0FFEE0123456789ABCDE</pguid></zetprefs>");
  EXPECT_EQ(guids[1].targetID, "Analytics_CoreExt");
  EXPECT_EQ(guids[1].xmlData, "<zetprefs><pguid>" + user.userId + "</pguid></zetprefs>");
  for (const HostMessage& guid : guids) {
    EXPECT_FALSE(guid.isAsync);
    EXPECT_EQ(guid.targetVersion, "1.0");
    EXPECT_EQ(guid.sourceID, Host::kLibraryApplet);
    EXPECT_EQ(guid.sourceInstanceID, "hearth-instance-1");
  }

  // The user context is fetched with the user's own token.
  const auto fetches = contextService.requests(ContextService::kFeaturesPath);
  ASSERT_GE(fetches.size(), 1U);
  EXPECT_EQ(fetches[0].header("x-user-token"), user.accessToken);

  // The remote commands the library answers, each registered on its own.
  std::size_t registrations = 0;
  for (const HostMessage& request : host.notificationEngine().requests())
    registrations += request.message == "RegisterObservers";
  EXPECT_EQ(registrations, 4U);
  EXPECT_THAT(
      host.notificationEngine().observers(),
      ElementsAre(
          NotificationObserver{kCommandNamespace, "action.selfupdate.check",
                               "tessel.app.SelfUpdateCommandNotificationData"},
          NotificationObserver{kCommandNamespace, "action.forceSelfUpdate.check",
                               "tessel.app.SelfUpdateCommandNotificationData"},
          NotificationObserver{kCommandNamespace, "action.feature.check", "tessel.app.FeatureCommandNotificationData"},
          NotificationObserver{kCommandNamespace, "action.signout", "tessel.app.SignOutCommandNotificationData"}));

  // The core, the page in the main web view and the native UI hear of the sign-in; the core learns that the token
  // was found stored, the page gets the profile.
  std::vector<std::string> told;
  for (const HostMessage& message : host.received()) {
    if (message.message != "SignInComplete") continue;
    told.push_back(message.targetType + ":" + message.targetID);
    if (message.targetType == "Core") {
      EXPECT_EQ(XmlReader(message.xmlData).text("/SignInData/foundToken"), "true");
    } else if (message.targetID == "JSHearth_core") {
      EXPECT_NE(message.xmlData.find(user.email), std::string::npos);
    }
  }
  EXPECT_THAT(told, ElementsAre("Core:", "Applet:JSHearth_core", "Applet:YarrowContainer_Native"));

  // The shared-libraries helper was not running, so the broker is asked to start it, without waiting.
  const auto launched = launches();
  ASSERT_EQ(launched.size(), 1U);
  EXPECT_EQ(XmlReader(launched[0].xmlData).text("/xmlData/specifier"), "SHELVAN");
  EXPECT_EQ(XmlReader(launched[0].xmlData).text("/xmlData/focus"), "0");
  EXPECT_TRUE(launched[0].isAsync);
  EXPECT_TRUE(host.broker().process("SHELVAN")->running);

  // Last, the stored command line comes back to the library through the host.
  EXPECT_EQ(commandLine->targetType, "Applet");
  EXPECT_EQ(commandLine->targetVersion, "1.0");
  EXPECT_TRUE(commandLine->isAsync);
  EXPECT_FALSE(commandLine->mainThread);
  const XmlReader arguments(commandLine->xmlData);
  EXPECT_EQ(arguments.text("/CommandLineArguments/@relaunch"), "false");
  EXPECT_EQ(arguments.text("/CommandLineArguments/appletInstanceID"), "hearth-instance-1");

  // The analytics extension gets the proxy credentials, last from the load workflow, never into the host's log.
  std::vector<HostMessage> credentials;
  for (const HostMessage& message : host.received())
    if (message.message == "proxyCredentialsUpdated") credentials.push_back(message);
  ASSERT_FALSE(credentials.empty());
  for (const HostMessage& message : credentials) EXPECT_FALSE(message.enableLog);
  EXPECT_EQ(credentials.back().targetID, "Analytics_CoreExt");
  EXPECT_THAT(credentials.back().xmlData,
              SameXml("<proxy-preferences><proxy-user/><proxy-password/></proxy-preferences>"));

  // The broker hears of the user, with the token kept out of the host's log.
  const std::size_t broadcast = position("any.moriv.app.SignedIn", "Broadcast");
  ASSERT_LT(broadcast, host.received().size());
  EXPECT_FALSE(host.received()[broadcast].enableLog);

  // And all of it in this order.
  const auto isLaunch = [](const HostMessage& message) {
    return message.message == "launchAppEx" && XmlReader(message.xmlData).text("/xmlData/specifier") == "SHELVAN";
  };
  const std::size_t screenGone = position("DestroyTollanView", "YarrowContainer_Native");
  const std::size_t commandsRegistered = position("RegisterObservers", "CaddoEngine");
  const std::vector<std::size_t> steps{position("SetPersonGuid", "ZetPrefs_CoreExt"),
                                       position("SetPersonGuid", "Analytics_CoreExt"),
                                       position("SigningIn", "YarrowContainer_Native"),
                                       screenGone,
                                       commandsRegistered,
                                       position([](const HostMessage& message) {
                                         return message.message == "SignInComplete" && message.targetType == "Core";
                                       }),
                                       position(isLaunch),
                                       position("ChangeNotificationIcon", Host::kLibraryApplet),
                                       broadcast,
                                       position(toItself)};
  EXPECT_TRUE(std::ranges::is_sorted(steps)) << testing::PrintToString(steps);
  // The user context is fetched once the sign-in screen is gone, and before the remote commands are registered.
  EXPECT_GT(sentBeforeFetch, screenGone);
  EXPECT_LE(sentBeforeFetch, commandsRegistered);
  EXPECT_LT(steps.back(), host.received().size());
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(SignInCompletionTest, AHelperThatRunsAlreadyIsNotStartedAgain) {
  knowHelper(true);
  signIn(Host::commandLine());
  ASSERT_TRUE(waitForCommandLineToItself().has_value());
  ASSERT_TRUE(host.drain());
  EXPECT_TRUE(launches().empty());
  EXPECT_FALSE(host.logged("Launching shelvan process"));
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
