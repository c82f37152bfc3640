#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "os/FileContents.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/SignedInHost.h"

namespace fs = std::filesystem;
using standins::ContextService;
using standins::Host;
using standins::HostMessage;
using standins::IdentityService;

namespace {

constexpr const char* kAccessToken = "access-token-7c1d";  // the identity extension's user
constexpr const char* kClientSecret = "client-secret-83f0-4b2e";
constexpr const char* kProxyPassword = "proxy-pw-6a9d-51c3";
constexpr std::array kSecrets{kAccessToken, kClientSecret, kProxyPassword};

/// A user's day with the identity and context services on loopback, behind a proxy that asks for a password.
class SecretsTest : public RootTest {
protected:
  SecretsTest() : identity(sandbox.root()), contextService(identity.authority()) {
    identity.useFrom(sandbox);
    contextService.useFrom(sandbox);
    sandbox.setSettingJson("identityClientSecrets", std::string("{\"PROD\": \"") + kClientSecret + "\"}");
    sandbox.setSettingJson("clockSpeed", "25");
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  IdentityService identity;
  ContextService contextService;
  Host host;
};

TEST_F(SecretsTest, AfterAWholeDayNoLogAndNoLoggedMessageHoldsATokenASecretOrAPassword) {
  contextService.setFeatures("", 407);
  host.addPanel({.name = "Apps"});
  ASSERT_EQ(host.initialize(), 0);
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("ShowProxyDialog", 30s, 2)) << "the proxy never asked";

  contextService.setFeatures(ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}}));
  host.send(HostMessage::toLibrary(
      "ProxyDataBroadcast", std::string("<proxy-preferences><proxy-user>corp\\ann</proxy-user><proxy-password>") +
                                kProxyPassword +
                                "</proxy-password><fSaveProxyCredentials>true</fSaveProxyCredentials>"
                                "</proxy-preferences>"));
  ASSERT_TRUE(host.waitForMessage("FilesEnabled", 30s)) << "the features never arrived";

  // The features, the profile, the identity's client and a jump into the web, each asked as a panel does.
  for (const char* name : {"GetUserProfileXml", "GetProxyCredentials", "getPallotInstallerDetails", "UILaunchWorkflow",
                           "FetchUserContextData", "ForceCFU"}) {
    host.send(HostMessage::toLibrary(name));
  }
  // A panel that asks for a profile for its own client hands over that client's secret.
  host.send(HostMessage::toLibrary("GetTollanProfileForClient",
                                   std::string("<data><requestID>r-1</requestID><clientInfo><clientId>panel-client"
                                               "</clientId><clientSecret>") +
                                       kClientSecret +
                                       "</clientSecret><clientScope>openid</clientScope></clientInfo>"
                                       "</data>"));
  host.send(HostMessage::toLibrary(
      "OpenTollanJumpURL", "<JumpUrlData><target_client_id>web</target_client_id><path>/x</path></JumpUrlData>"));
  host.send(HostMessage::toLibrary("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"));

  ASSERT_TRUE(signOut(host)) << "the sign-out never ended";
  ASSERT_EQ(host.finalize(), 0);

  std::set<std::string> carried;  // the secrets that went out, unlogged
  for (const HostMessage& sent : host.received()) {
    if (!sent.enableLog) {
      for (const char* secret : kSecrets)
        if (sent.xmlData.find(secret) != std::string::npos) carried.insert(secret);
      continue;
    }
    for (const char* secret : kSecrets) {
      EXPECT_EQ(sent.xmlData.find(secret), std::string::npos)
          << sent.message << " to " << sent.targetID << " holds " << secret << " and may be logged";
    }
  }
  for (const auto& line : host.logLines()) {
    for (const char* secret : kSecrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
  int logFiles = 0;
  for (const auto& file : fs::recursive_directory_iterator(sandbox.root())) {
    if (!file.is_regular_file() || file.path().extension() != ".log") continue;
    ++logFiles;
    const std::string text = os::readFile(file.path()).value_or("");
    for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << file.path();
  }
  EXPECT_GT(logFiles, 0);
  EXPECT_EQ(carried.size(), kSecrets.size()) << "each secret travels in the day, and the test looks for it";
}

}  // namespace
