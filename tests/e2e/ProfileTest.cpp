#include <algorithm>
#include <string>
#include <vector>

#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/StalledFinalize.h"

using standins::Host;
using standins::HostMessage;
using standins::IdentityService;

namespace {

class ProfileTest : public SignedInHostTest {
protected:
  void expectNoSecretLogged() const {
    for (const auto& line : host.logLines()) {
      for (const char* secret : {"access-token-7c1d", "refresh-token-2f9a", "device-token-stored-1"}) {
        EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
      }
    }
  }
};

TEST_F(ProfileTest, AfterSignInTheProfileHoldsTheServersOrganisations) {
  signIn();
  ASSERT_TRUE(eventually([&] { return !service.requests(IdentityService::kOrganisationsPath).empty(); }));
  const std::string xml = host.send(HostMessage::toLibrary("GetUserProfileXml", "")).text;
  const XmlReader profile(xml);
  ASSERT_TRUE(profile) << "no profile document";
  EXPECT_EQ(profile.text("/profileData/UserID"), "5A1C0FFEE0123456789ABCDE@norvu.test");
  EXPECT_EQ(profile.texts("/profileData/OrgIDs/OrgID"),
            (std::vector<std::string>{"ORG-1@norvu.test", "ORG-2@norvu.test"}));
  EXPECT_TRUE(profile.has("/profileData/LastAcceptedEULALocale"));
  // The page in the main web view was given the same user's profile when sign-in completed.
  std::optional<HostMessage> page;
  for (std::size_t n = 1; !page || page->targetType != "Applet"; ++n) {
    page = host.waitForMessage("SignInComplete", 10s, n);
    ASSERT_TRUE(page.has_value()) << "the page never heard of the sign-in";
  }
  EXPECT_EQ(XmlReader(page->xmlData).text("/profileData/UserID"), "5A1C0FFEE0123456789ABCDE@norvu.test");
  expectNoSecretLogged();
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(ProfileTest, TheAvatarIsFetchedOnceAndThenRevalidated) {
  const std::string user = "5A1C0FFEE0123456789ABCDE@norvu.test";
  service.setPublicProfile(user, "Riv", {{100, "https://pics.test/100"}, {276, "https://pics.test/276"}}, "\"e-1\"");
  signIn();
  for (std::size_t n = 1; n <= 2; ++n) {
    EXPECT_EQ(host.send(HostMessage::toLibrary("ShowUserProfilePic", "")).text, "true");
    const auto shown = host.waitForMessage("ShowUserProfilePic", 10s, n);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->targetID, "YarrowContainer_JS");
    const XmlReader config(shown->xmlData);
    EXPECT_EQ(config.text("/config/userName"), "Riv") << n;
    EXPECT_EQ(config.text("/config/profilePicUrl_1x"), "https://pics.test/100") << n;
    EXPECT_EQ(config.text("/config/profilePicUrl_2x"), "https://pics.test/276") << n;
  }
  const auto asked = service.requests(std::string(IdentityService::kPublicProfilePrefix) + user);
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[0].header("If-None-Match"), "0");
  EXPECT_EQ(asked[1].header("If-None-Match"), "\"e-1\"");
  expectNoSecretLogged();
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(ProfileTest, FinalizeEndsReauthorisationsThatWaitForAnOrganisationFetchFromASilentService) {
  // At the real speed each fetch waits ten seconds for the silent service; a re-authorisation's answer, a host call,
  // waits for the fetch before it under the fetches' lock.
  sandbox.setSettingJson("clockSpeed", "1");
  service.server().script("GET", IdentityService::kOrganisationsPath,
                          {standins::HttpReply{.fault = standins::HttpReply::Fault::Silent}});
  signIn();
  ASSERT_TRUE(eventually([&] { return !service.requests(IdentityService::kOrganisationsPath).empty(); }));
  for (int n = 0; n < 2; ++n) {
    host.send(HostMessage::toLibrary("RefreshUserProfile", "<d><type>explicit</type></d>"));
  }
  ASSERT_TRUE(eventually([&] {
    return std::ranges::count(host.logLines(), std::string("Inside fetchOrgIDs"), &standins::HostLogLine::text) >= 2;
  })) << "the re-authorisations never fetched";

  // Straight to the library: the host's own finalize would first wait for the identity extension's deliveries.
  EXPECT_TRUE(libraryFinalizesWhileStalled(host, "re-authorisations waiting for a silent organisation fetch"));
}

}  // namespace
