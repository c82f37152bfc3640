#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "standins/services/ContextService.h"
#include "tests/support/RootTest.h"

namespace fs = std::filesystem;
using standins::ContextService;
using standins::Host;
using standins::HostMessage;
using standins::IdentityService;

namespace {

/// A user signing in, with the identity and context services on loopback.
class FeatureDataTest : public RootTest {
protected:
  static constexpr const char* kToken = "access-token-7c1d";
  static constexpr const char* kPassword = "pw-s3cret-9";

  FeatureDataTest() : identity(sandbox.root()), contextService(identity.authority()) {
    identity.useFrom(sandbox);
    contextService.useFrom(sandbox);
    // Unloading waits out the main web view's panel-load wait, which no panel ends here.
    sandbox.setSettingJson("clockSpeed", "25");
  }

  void signIn() {
    ASSERT_EQ(host.initialize(), 0);
    host.identity().storeSignedInUser({});
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  }

  std::size_t fetches() const { return contextService.requests(ContextService::kFeaturesPath).size(); }

  void expectNoSecretLogged() const {
    for (const auto& line : host.logLines()) {
      for (const char* secret : {kToken, kPassword}) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
  }

  IdentityService identity;
  ContextService contextService;
  Host host;
};

TEST_F(FeatureDataTest, AfterSignInTheFeaturesReachTheHostAndTheUsersCache) {
  std::string features = ContextService::featureResponse(
      {{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}, {"com.norvu.tamsel.orrin.v1.useCDNUrl", "true", ""}});
  features.insert(features.rfind("</feature-response>"),
                  R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state="ENABLED">)"
                  "<data><registeredDomains><domain>com.norvu.tamsel</domain></registeredDomains></data>"
                  "</feature-entry>");
  contextService.setFeatures(features);
  signIn();

  const auto files = host.waitForMessage("FilesEnabled", 30s);
  ASSERT_TRUE(files.has_value()) << "the features never arrived";
  EXPECT_EQ(files->xmlData, "<value>true</value>");
  const auto container = host.waitForMessage("UserContextData");
  ASSERT_TRUE(container.has_value());
  EXPECT_EQ(container->targetID, "YarrowContainer_Native");
  EXPECT_EQ(container->xmlData, features);
  const auto broadcast = host.waitForMessage("tessel.out.broadcast.FeatureData");
  ASSERT_TRUE(broadcast.has_value());
  EXPECT_EQ(XmlReader(broadcast->xmlData).texts("/message/domain/features/feature-entry/@id"),
            (std::vector<std::string>{"com.norvu.tamsel.orrin.v1.files", "com.norvu.tamsel.orrin.v1.useCDNUrl",
                                      "com.norvu.tamsel.orrin.v1.featureManagement"}));

  const auto requests = contextService.requests(ContextService::kFeaturesPath);
  ASSERT_GE(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("x-user-token"), kToken);
  const std::string& target = requests[0].target;
  EXPECT_LT(target.find("?appVersion="), target.find("&bromLocale="));
  EXPECT_LT(target.find("&bromLocale="), target.find("&osVersion="));
  EXPECT_LT(target.find("&osVersion="), target.find("&platform=osx10"));

  std::size_t cacheFiles = 0;
  for (const auto& file : fs::recursive_directory_iterator(sandbox.root())) {
    const std::string name = file.path().filename();
    cacheFiles += file.path().string().find("/features/") != std::string::npos &&
                  (name == "_data" || name == "_metadata" || name == "_cookie");
  }
  EXPECT_EQ(cacheFiles, 3U);
  expectNoSecretLogged();
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(FeatureDataTest, ARestartAgainstA404AppliesTheCacheUntilItIsEdited) {
  contextService.setFeatures(ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}}));
  signIn();
  ASSERT_TRUE(host.waitForMessage("FilesEnabled", 30s));
  ASSERT_EQ(host.finalize(), 0);

  contextService.setFeatures("", 404);
  signIn();
  ASSERT_TRUE(host.waitForMessage("FilesEnabled", 30s, 2)) << "the cache was not applied";
  const auto fellBack = [&] {
    const auto events = host.analyticsEvents();
    return std::any_of(events.begin(), events.end(), [](const HostMessage& event) {
      return event.xmlData.find("TESSEL_FALLBACK_SERVER_DATA") != std::string::npos;
    });
  };
  EXPECT_TRUE(eventually(fellBack));
  ASSERT_EQ(host.finalize(), 0);

  for (const auto& file : fs::recursive_directory_iterator(sandbox.root())) {
    if (file.path().filename() == "_data" && file.path().string().find("/features/") != std::string::npos)
      sandbox.writeFile(file.path().string(), "<feature-response/>");
  }
  signIn();
  EXPECT_TRUE(eventually([&] { return host.logged("No cached Dovan xml exists, showing error!."); }));
  EXPECT_FALSE(host.waitForMessage("FilesEnabled", 0s, 3).has_value()) << "an edited cache is not applied";
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(FeatureDataTest, AProxyThatWantsCredentialsOpensTheDialogAndTheCredentialsFetchOnceMore) {
  contextService.setFeatures("", 407);
  signIn();
  const auto dialog = host.waitForMessage("ShowProxyDialog", 30s, 2);
  ASSERT_TRUE(dialog.has_value()) << "the dialog never reached the web layer";
  EXPECT_EQ(dialog->targetID, "YarrowContainer_JS");
  const std::size_t before = fetches();

  contextService.setFeatures(ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}}));
  const std::string credentials = std::string("<proxy-preferences><proxy-user>corp\\ann</proxy-user><proxy-password>") +
                                  kPassword +
                                  "</proxy-password><fSaveProxyCredentials>FALSE</fSaveProxyCredentials>"
                                  "</proxy-preferences>";
  host.send(HostMessage::toLibrary("ProxyDataBroadcast", credentials));
  EXPECT_EQ(fetches(), before + 1);
  host.send(HostMessage::toLibrary("ProxyDataBroadcast", credentials));
  EXPECT_EQ(fetches(), before + 1) << "the refetch happens once";
  EXPECT_TRUE(host.waitForMessage("FilesEnabled").has_value());
  expectNoSecretLogged();
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
