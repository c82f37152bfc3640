#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standins/services/ContextService.h"
#include "tests/e2e/SignedInHost.h"

using standins::ContextService;
using standins::Host;
using standins::HostMessage;
using standins::HostReply;
using standins::IdentityService;

namespace {

// What panels ask and tell the library all day long: queries, UI records, service data and the broker's pings.
const std::array<std::pair<const char*, const char*>, 16> kMixedMessages{{
    {"GetUserProfileXml", ""},
    {"CanQuitNow", ""},
    {"IsOfflineMode", ""},
    {"GetTollanEnv", ""},
    {"GetProxyCredentials", ""},
    {"GetHiddenPanelListXml", ""},
    {"isAnyScrimShown", ""},
    {"ShowStatusBar", "<StatusBarData><message>Installing</message><progress>40</progress></StatusBarData>"},
    {"HideStatusBar", ""},
    {"ChangeNotificationIcon", "<data><panelId>Apps_BL</panelId><state>1</state></data>"},
    {"FetchUserContextData", ""},
    {"getDataforService", "<data><serviceName>context</serviceName></data>"},
    {"tessel.app.PingResponse", "<message><type>tessel.app.PingResponse</type></message>"},
    {"IsPanelHidden", "<data><panelId>Apps_BL</panelId></data>"},
    {"GetApplicationVersion", ""},
    {"ShowTab", "<data><tabId>Apps_BL</tabId></data>"},
}};

constexpr int kHostThreads = 8;

class HostThreadsTest : public RootTest {
protected:
  HostThreadsTest() : identity(sandbox.root()), contextService(identity.authority()) {
    identity.useFrom(sandbox);
    contextService.useFrom(sandbox);
    contextService.setFeatures(ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}}));
    sandbox.setSettingJson("clockSpeed", "25");
    // Self-update is turned off by the administrator: a running update check would put the forced refresh off.
    sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml",
                      "<config><feature><name>SelfUpdate</name><enabled>false</enabled></feature></config>");
  }

  /// Host threads that send the mixed messages, each from its own place in the list, until `stop`.
  void startSending() {
    for (int thread = 0; thread < kHostThreads; ++thread) {
      senders.emplace_back([this, thread] {
        for (std::size_t n = thread; !stopping; ++n) {
          const auto& [name, xml] = kMixedMessages[n % kMixedMessages.size()];
          const HostReply reply = host.send(HostMessage::toLibrary(name, xml));
          if (reply.isNull || reply.constant || !reply.released) ++badReplies;
          ++replies;
        }
      });
    }
  }

  void stopSending() {
    stopping = true;
    for (std::thread& sender : senders) sender.join();
    senders.clear();
  }

  IdentityService identity;
  ContextService contextService;
  Host host;
  std::vector<std::thread> senders;
  std::atomic<bool> stopping = false;
  std::atomic<int> replies = 0;
  std::atomic<int> badReplies = 0;
};

TEST_F(HostThreadsTest, EightThreadsSendThroughSignInARefreshAndSignOut) {
  ASSERT_EQ(host.initialize(), 0);
  host.identity().storeSignedInUser({});
  startSending();
  // While each stage runs, the host threads go on being answered: more replies come than the sends under way.
  const auto answeredDuring = [&](const char* stage, const std::function<bool()>& run) {
    const int before = replies;
    EXPECT_TRUE(run()) << stage << " never ended";
    EXPECT_GT(replies, before + kHostThreads) << "no host thread was answered during " << stage;
  };

  answeredDuring("the sign-in", [&] {
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    return eventually([&] { return host.logged("CurrentSignInState - SIGNED_IN_STATE"); }) &&
           host.waitForMessage("FilesEnabled", 30s).has_value();
  });

  // The panels' own fetches go on all along; only the forced refresh ends with "CFUComplete".
  answeredDuring("the context refresh", [&] {
    host.send(HostMessage::toLibrary("ForceCFU"));
    return host.waitForMessage("CFUComplete", 30s).has_value();
  });

  // The sign-out takes a moment only, too short to count on a reply within it; the threads are answered after it.
  const int beforeSignOut = replies;
  EXPECT_TRUE(signOut(host)) << "the sign-out never ended";
  EXPECT_TRUE(eventually([&] { return replies > beforeSignOut + kHostThreads; }));

  stopSending();
  EXPECT_EQ(badReplies, 0);
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
