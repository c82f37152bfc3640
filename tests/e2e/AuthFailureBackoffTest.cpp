#include <algorithm>
#include <atomic>
#include <string>

#include "standins/host/Broker.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/SignedInHost.h"

using standins::ContextService;
using standins::HostMessage;

namespace {

constexpr const char* kAuthFailed = "sync.out.broadcast.auth.failed";

/// A signed-in library whose feature data switch the back-off of token-failure reports on.
class AuthFailureBackoffTest : public SignedInHostTest {
protected:
  AuthFailureBackoffTest() : contextService(service.authority()) {
    contextService.useFrom(sandbox);
    contextService.setFeatures(
        ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.performExponentialBackoff", "true", ""},
                                         {"com.norvu.tamsel.orrin.v1.maxLockoutInSec", "ENABLED", "8"}}));
    // The back-off counts whole seconds of the library's clock: let it follow real time.
    sandbox.setSettingJson("clockSpeed", "1");
  }

  std::size_t signedInStates() const {
    const auto lines = host.logLines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [](const auto& line) { return line.text == "CurrentSignInState - SIGNED_IN_STATE"; }));
  }
  std::size_t tokenRequests() { return host.identity().requests("GetTollanProfile").size(); }

  /// A sibling's report, through the broker, that the token it was given was refused.
  void reportAuthFailure(const std::string& source, const std::string& version = "1.0") {
    HostMessage message;
    message.sourceID = source;
    message.sourceVersion = version;
    message.message = kAuthFailed;
    message.xmlData = "<message><type>sync.out.broadcast.auth.failed</type><requestid>R-1</requestid></message>";
    host.broker().sendToLibrary(message);
    ASSERT_TRUE(host.broker().drain());
  }

  ContextService contextService;
};

TEST_F(AuthFailureBackoffTest, TwoReportsFromOneSenderWithinASecondAskTheIdentityExtensionForOneToken) {
  signIn();
  ASSERT_TRUE(host.waitForMessage("UserContextData", 30s).has_value()) << "the features never arrived";
  ASSERT_TRUE(eventually([&] { return signedInStates() > 0; }));

  const std::size_t before = tokenRequests();
  const std::size_t states = signedInStates();
  reportAuthFailure("TIDEWELL");
  ASSERT_TRUE(eventually([&] { return tokenRequests() == before + 1; })) << "the token request never came";
  // The fresh token is in before the second report arrives, so only the back-off can hold that one back.
  ASSERT_TRUE(eventually([&] { return signedInStates() > states; }));
  reportAuthFailure("TIDEWELL");
  EXPECT_TRUE(host.logged("Exponential Backoff: This call is denied."));
  EXPECT_EQ(tokenRequests(), before + 1);

  // Another sender, or the same one in another version, has a back-off of its own.
  reportAuthFailure("TIDEWELL", "2.0");
  EXPECT_TRUE(eventually([&] { return tokenRequests() == before + 2; }));
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(AuthFailureBackoffTest, AReportThatComesWhileTheSignInCompletesIsActedOn) {
  // The completion fetches the user's features, a slow step: a sibling that started meanwhile was handed the token
  // and reports it refused.
  std::atomic<bool> reported = false;
  std::atomic<std::size_t> before = 0;
  host.respond("UserContextData", [&](const HostMessage&) {
    if (reported) return std::string();
    before = tokenRequests();
    HostMessage report;
    report.sourceID = "TIDEWELL";
    report.sourceVersion = "1.0";
    report.message = kAuthFailed;
    report.xmlData = "<message/>";
    host.broker().sendToLibrary(report);
    // Until the handler has decided; the token request itself may wait for the completion to end.
    EXPECT_TRUE(eventually([&] {
      const auto lines = host.logLines();
      return std::ranges::any_of(lines, [](const auto& line) {
        return line.component == "CorvaneClient" &&
               (line.text == "Not performing any Exponential Backoff." ||
                line.text == "SignIn/FetchingAccessToken workflow already in progress. Ignoring authorizeUser call");
      });
    }));
    reported = true;
    return std::string();
  });
  signIn();
  ASSERT_TRUE(eventually([&] { return reported.load(); }));
  EXPECT_FALSE(host.logged("SignIn/FetchingAccessToken workflow already in progress. Ignoring authorizeUser call"));
  EXPECT_TRUE(eventually([&] { return tokenRequests() > before; })) << "the token request never came";
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
