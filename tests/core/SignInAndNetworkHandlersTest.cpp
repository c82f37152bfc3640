#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "tests/core/HandlerTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/ErrorDialogManager.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using M = SignInStateMachine;
using Credentials = std::pair<std::string, std::string>;

class SignInAndNetworkHandlersTest : public HandlerTest {
protected:
  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }
  static M& machine() { return *context().getSignInStateMachineObj(); }

  std::pair<std::string, std::string> cachedCredentials() const {
    std::pair<std::string, std::string> pair;
    context().getProxyCrendentials(pair.first, pair.second);
    return pair;
  }

  void expectNotLogged(const std::string& secret) const {
    for (const auto& line : log.lines()) EXPECT_THAT(line.text, Not(HasSubstr(secret))) << line.component;
  }
};

constexpr const char* kCredentials =
    "<proxy-preferences><proxy-user>corp\\ann</proxy-user><proxy-password>pw-s3cret</proxy-password>"
    "<fSaveProxyCredentials>TRUE</fSaveProxyCredentials></proxy-preferences>";

TEST_F(SignInAndNetworkHandlersTest, EnteredProxyCredentialsReachEveryoneUnlogged) {
  EXPECT_EQ(handle(fromPanel("GetProxyCredentials", "")), "") << "nothing cached yet";
  EXPECT_EQ(handle(fromPanel("ProxyDataBroadcast", kCredentials)), "true");
  EXPECT_EQ(cachedCredentials(), Credentials("corp\\ann", "pw-s3cret"));
  EXPECT_TRUE(context().m_proxyCredentialsAvailable);
  // The identity extension keeps them, not on disk: the flag counts only as "true" in lower case.
  const auto requests = host.sent("PALLOTW_REQUEST_MSG");
  const auto stored = std::ranges::find_if(requests, [](const FakeHost::Sent& sent) {
    return XmlReader(sent.xmlData).text("/request/api") == "StoreProxyCredentials";
  });
  ASSERT_NE(stored, requests.end());
  const XmlReader request(stored->xmlData);
  EXPECT_EQ(request.text("/request/params/proxyUser"), "corp\\ann");
  EXPECT_EQ(request.text("/request/params/proxyPass"), "pw-s3cret");
  EXPECT_EQ(request.text("/request/params/saveOnDisk"), "false");
  EXPECT_THAT(handle(fromPanel("GetProxyCredentials", "")),
              SameXml("<proxy-preferences><proxy-user>corp\\ann</proxy-user><proxy-password>pw-s3cret</proxy-password>"
                      "</proxy-preferences>"));

  const auto toUI = host.sent("SetProxyCredentials");
  ASSERT_EQ(toUI.size(), 2U) << "the UI extension host, then the container UI";
  const auto updates = host.sent("proxyCredentialsUpdated");
  ASSERT_FALSE(updates.empty());
  for (const auto& sent : toUI) EXPECT_FALSE(sent.enableLog) << sent.targetID;
  for (const auto& sent : updates) EXPECT_FALSE(sent.enableLog) << sent.targetID;
  expectNotLogged("pw-s3cret");
}

TEST_F(SignInAndNetworkHandlersTest, AnIncompleteAnswerIsCachedButNotStoredAndTextIsIgnored) {
  handle(fromPanel("ProxyDataBroadcast",
                   "<proxy-preferences><proxy-user>bob</proxy-user><proxy-password>pw-1</proxy-password>"
                   "</proxy-preferences>"));
  EXPECT_EQ(cachedCredentials(), Credentials("bob", "pw-1"));
  EXPECT_FALSE(context().m_proxyCredentialsAvailable) << "without fSaveProxyCredentials nothing is stored";
  EXPECT_TRUE(log.contains("fSaveProxyCredentials is missing"));

  // A payload that is not the dialog's answer must not wipe the credentials everywhere; a pending refetch still runs.
  host.clear();
  context().m_refetchUserContextAfterProxy = true;
  EXPECT_EQ(handle(fromPanel("ProxyDataBroadcast", "user=bob&password=")), "true");
  EXPECT_TRUE(log.contains("Inside: ProxyDataBroadcast. Refetching Dovan data"));
  EXPECT_FALSE(context().m_refetchUserContextAfterProxy);
  EXPECT_EQ(cachedCredentials(), Credentials("bob", "pw-1"));
  EXPECT_TRUE(host.sent("proxyCredentialsUpdated").empty());
  EXPECT_TRUE(host.sent("SetProxyCredentials").empty());
}

TEST_F(SignInAndNetworkHandlersTest, TheSignInPageAnswerIsTakenInItsOrderAndNeverLogged) {
  // The device token wins over an access token, an empty element still counts, and text is a page error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<SignInWorkflowResposnse><AccessToken>at-1</AccessToken><DeviceToken>dt-1</DeviceToken>"
       "</SignInWorkflowResposnse>",
       "DeviceToken received"},
      {"<SignInWorkflowResposnse><AccessToken/></SignInWorkflowResposnse>", "AccessToken received"},
      {"not xml", "the sign-in page reported an error"},
  };
  for (const auto& [payload, logged] : cases) {
    machine().changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
    log.clear();
    EXPECT_EQ(handle(fromPanel("SignInWorkflowResponse", payload)), "true");
    EXPECT_TRUE(log.contains(logged)) << payload;
    EXPECT_EQ(context().getUserProfile()->field(&UserProfileData::m_deviceToken), "dt-1");
    EXPECT_NE(machine().getCurrentSignInState(), M::WAITING_USER_SIGN_IN_RESPONSE) << payload;
    expectNotLogged("dt-1");
    expectNotLogged("at-1");
  }
}

TEST_F(SignInAndNetworkHandlersTest, TheNoNetworkAlertsRetryButtonRunsTheSignInAgain) {
  machine().changeState(M::WAITING_USER_SIGN_IN_RESPONSE, M::SIGN_IN_WORKFLOW, M::TOLLAN_NETWORK_ERROR_STATE);
  EXPECT_EQ(handle(fromPanel("TollanNetworkErrorAlertRetry", "")), "true");
  EXPECT_EQ(machine().getCurrentSignInErrorState(), M::TOLLAN_ERROR_NONE);
}

TEST_F(SignInAndNetworkHandlersTest, SignOutIsIgnoredWhileQuittingOrDisabled) {
  context().m_signOutEnabled = false;
  EXPECT_EQ(handle(fromPanel("SignOut", "")), "");
  EXPECT_FALSE(context().m_explicitSignOut);
  EXPECT_TRUE(log.contains("Sign Out is not Enabled So Ignoring Sign Out"));
  context().m_signOutEnabled = true;
  context().m_quitting = true;
  EXPECT_EQ(handle(fromPanel("SignOut", "")), "");
  EXPECT_FALSE(context().m_explicitSignOut);
  EXPECT_EQ(handle(fromPanel("TollanHttpErrorAlertRetryCancel", "")), "");
  EXPECT_NE(machine().getCurrentSignInState(), M::SIGNING_OUT);
  context().m_quitting = false;

  EXPECT_EQ(handle(fromPanel("SignOut", "")), "");
  EXPECT_TRUE(context().m_explicitSignOut);
  EXPECT_EQ(host.sent("HidePreferencesView").size(), 1U);
}

TEST_F(SignInAndNetworkHandlersTest, AnEnvironmentWithoutEntriesGivesEmptyIdentityValues) {
  const std::string known = handle(fromPanel("getPallotInstallerDetails", ""));
  const XmlReader details(known);
  EXPECT_EQ(details.text("/installerDetails/pallotInstallerId"), "TESSEL1");
  EXPECT_EQ(details.text("/installerDetails/pallotInstallerClientID"), TollanEnv::m_client_id.value("PROD"));
  EXPECT_EQ(handle(fromPanel("getTollanClientID", "")), TollanEnv::m_client_id.value("PROD"));
  expectNotLogged(TollanEnv::m_client_secret.value("PROD"));

  context().m_identityEnvironment.set("NOWHERE");
  const XmlReader unknown(handle(fromPanel("getPallotInstallerDetails", "")));
  for (const char* field : {"pallotInstallerClientID", "pallotInstallerClientSecret", "pallotInstallerClientScope"}) {
    EXPECT_TRUE(unknown.has(std::string("/installerDetails/") + field)) << field;
    EXPECT_EQ(unknown.text(std::string("/installerDetails/") + field), "") << field;
  }
  EXPECT_EQ(handle(fromPanel("getTollanClientID", "")), "");
}

TEST_F(SignInAndNetworkHandlersTest, SmallQuestionsGetTheirAnswers) {
  EXPECT_EQ(handle(fromPanel("GetApplicationVersion", "")), "5.3.1.470");
  EXPECT_EQ(handle(fromPanel("GetConfigParams", "not xml")), "");
  EXPECT_EQ(handle(fromPanel("SaveNetworkPrefs", "<x/>")), "");
  EXPECT_EQ(handle(fromPanel("IsOfflineMode", "")), "false");
  context().getErrorDialogManager()->orangeBarShown = true;
  EXPECT_EQ(handle(fromPanel("IsOfflineMode", "")), "true");
}

}  // namespace
