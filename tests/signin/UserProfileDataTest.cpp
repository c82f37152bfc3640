#include <string>
#include <utility>
#include <vector>

#include "os/Clock.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class UserProfileDataTest : public RootTest {
protected:
  /// The names of the document's children, in order.
  static std::vector<std::string> childNames(const std::string& xml) {
    std::vector<std::string> names;
    const XmlReader document(xml);
    for (const XmlNode& child : document.children()) names.push_back(child.name());
    return names;
  }

  std::string written(const std::map<std::string, std::string>* extra = nullptr) {
    std::string xml;
    EXPECT_TRUE(profile.getProfileData(xml, extra));
    return xml;
  }

  UserProfileData profile{nullptr};
};

constexpr const char* kFullProfile = R"({
  "name": "River Stone", "EMAIL": "river@example.test", "UserId": "5A1C@norvu.test",
  "first_name": "River", "last_name": "Stone", "displayName": "Riv", "countryCode": "CA",
  "mrktPermEmail": true, "mrktPerm": 3, "access_token": "secret-access-1", "refresh_token": "secret-refresh-1",
  "account_type": "type1", "emailVerified": "true", "expires_in": 86400999,
  "serviceAccounts": [
    {"serviceCode": "sync", "serviceStatus": "active", "serviceLevel": "free", "delegateAuthSrc": "norvu"},
    {"ServiceCode": "wrong-case", "serviceStatus": "gone", "serviceLevel": "", "delegateAuthSrc": ""},
    "not an object"
  ]
})";

TEST_F(UserProfileDataTest, TheProfileJsonFillsEveryFieldAndTheDocumentKeepsItsOrder) {
  profile.m_deviceID = "device-1";
  profile.m_deviceName = "Mac";
  const std::int64_t before = os::Clock::unixSeconds();
  ASSERT_TRUE(profile.setProfileDataJson(kFullProfile));
  EXPECT_EQ(profile.m_expiresIn, 86400);  // milliseconds, the remainder dropped
  const std::int64_t validTill = std::stoll(profile.m_accessTokenValidTill);
  EXPECT_GE(validTill, before + 86400);
  EXPECT_LE(validTill, os::Clock::unixSeconds() + 86400);
  EXPECT_EQ(profile.m_refreshToken, "secret-refresh-1");

  const std::map<std::string, std::string> extra{{"b", "2"}, {"a", "1"}};
  const std::string xml = written(&extra);
  EXPECT_THAT(childNames(xml),
              ElementsAre("Name", "Email", "UserID", "QuellGuid", "UserGuid", "FirstName", "LastName", "DisplayName",
                          "CountryCode", "MrktPermEmail", "MrktPerm", "AccessToken", "DeviceID", "DeviceName",
                          "AccountType", "EmailVerified", "AccessTokenValidTill", "serviceAccounts", "a", "b"));
  const XmlReader document(xml);
  EXPECT_EQ(document.text("/profileData/Email"), "river@example.test") << "top-level names ignore case";
  EXPECT_EQ(document.text("/profileData/UserGuid"), "5A1C");
  EXPECT_EQ(document.text("/profileData/MrktPermEmail"), "true");
  EXPECT_EQ(document.text("/profileData/MrktPerm"), "3");
  EXPECT_EQ(document.text("/profileData/DeviceName"), "Mac");
  EXPECT_FALSE(document.has("/profileData/RefreshToken"));
  // Service-account names are matched with their case; an element that is no object gives an empty record.
  const auto accounts = document.nodes("/profileData/serviceAccounts/serviceAccount");
  ASSERT_EQ(accounts.size(), 3U);
  EXPECT_EQ(accounts[0].text("serviceCode"), "sync");
  EXPECT_EQ(accounts[0].text("delegateAuthSrc"), "norvu");
  EXPECT_EQ(accounts[1].text("serviceCode"), "");
  EXPECT_EQ(accounts[1].children().size(), 3U) << "an empty delegateAuthSrc is left out";
  EXPECT_EQ(accounts[2].text("serviceStatus"), "");

  // The next answer replaces the accounts rather than adding to them.
  ASSERT_TRUE(profile.setProfileDataJson(kFullProfile));
  EXPECT_EQ(profile.getServiceAccounts().size(), 3U);
  for (const auto& line : log.lines()) {
    EXPECT_THAT(line.text, Not(HasSubstr("secret-"))) << "no token reaches the log";
  }
}

TEST_F(UserProfileDataTest, TheUserGuidIsTheUserIdBeforeItsLastAt) {
  for (const auto& [userId, guid] : std::vector<std::pair<std::string, std::string>>{
           {"abc@norvu.test", "abc"}, {"a@b@norvu.test", "a@b"}, {"@norvu.test", ""}, {"no-at-sign", ""}}) {
    profile.m_userGuid.clear();
    ASSERT_TRUE(profile.setProfileDataJson(R"({"userId": ")" + userId + R"(", "access_token": "t"})"));
    EXPECT_EQ(profile.m_userGuid, guid) << userId;
  }
  profile.m_userGuid = "kept";
  ASSERT_TRUE(profile.setProfileDataJson(R"({"userId": "still-no-at"})"));
  EXPECT_EQ(profile.m_userGuid, "kept");
}

TEST_F(UserProfileDataTest, AnUnreadableProfileChangesOnlyTheStoredText) {
  ASSERT_TRUE(profile.setProfileDataJson(kFullProfile));
  for (const char* text : {"not json", "[1, 2]", "42"}) {
    EXPECT_FALSE(profile.setProfileDataJson(text)) << text;
    EXPECT_EQ(profile.m_profileJson, text);
    EXPECT_EQ(profile.getAccessToken(), "secret-access-1") << text;
  }
  // Members of the wrong kind read as empty, and a service-account object is skipped with a note.
  ASSERT_TRUE(profile.setProfileDataJson(
      R"({"access_token": "t", "name": {"first": "x"}, "expires_in": "soon", "serviceAccounts": {"a": 1}})"));
  EXPECT_EQ(profile.m_name, "");
  EXPECT_EQ(profile.m_expiresIn, 0);
  EXPECT_TRUE(profile.getServiceAccounts().empty());
  EXPECT_TRUE(log.contains("Exception in setProfileDataJson while reading service accounts"));
}

TEST_F(UserProfileDataTest, WithoutATokenThereIsNoDocumentAndSignOutKeepsTheMachinesFields) {
  std::string xml = "untouched";
  EXPECT_FALSE(profile.getProfileData(xml, nullptr));
  EXPECT_EQ(xml, "untouched");
  EXPECT_TRUE(log.contains("User Profile Data not present!"));

  profile.m_accessToken = "t";
  const std::string minimal = written();
  EXPECT_EQ(childNames(minimal).size(), 17U) << "neither OrgIDs nor serviceAccounts";
  EXPECT_EQ(XmlReader(minimal).text("/profileData"), "t");

  ASSERT_TRUE(profile.setProfileDataJson(kFullProfile));
  profile.m_deviceID = "device-1";
  profile.m_deviceName = "Mac";
  profile.m_registrationID = "reg-1";
  profile.clear();
  EXPECT_FALSE(profile.getProfileData(xml, nullptr));
  EXPECT_EQ(profile.m_registrationID, "reg-1");
  profile.m_accessToken = "next";
  const XmlReader after(written());
  EXPECT_EQ(after.text("/profileData/DeviceID"), "device-1");
  EXPECT_EQ(after.text("/profileData/UserID"), "");
  EXPECT_FALSE(after.has("/profileData/serviceAccounts"));
}

TEST_F(UserProfileDataTest, TheXmlFormsReadWhatTheyCarry) {
  // An embedded identity profile wins over every other element.
  ASSERT_TRUE(profile.setProfileData(
      R"(<profileData><UserData><Name>Ignored</Name><TollanProfile>{"name":"From JSON","access_token":"t1"})"
      R"(</TollanProfile></UserData></profileData>)"));
  EXPECT_EQ(profile.m_name, "From JSON");

  profile.m_email = "kept@x";
  ASSERT_TRUE(
      profile.setProfileData("<profileData><UserData><Name>N</Name><UserID>u@x</UserID><AccessToken>t2</AccessToken>"
                             "<Expires_In>0x2710</Expires_In></UserData></profileData>"));
  EXPECT_EQ(profile.m_name, "N");
  EXPECT_EQ(profile.m_userGuid, "u");
  EXPECT_EQ(profile.m_expiresIn, 10);
  EXPECT_EQ(profile.m_email, "kept@x") << "a missing element keeps its field";

  // The identity-free subset takes no token, and an empty profile is refused.
  ASSERT_TRUE(profile.setDefaultUserProfileData(
      "<profileData><UserData><Email>e@x</Email><DisplayName>D</DisplayName><CountryCode>CA</CountryCode>"
      "<AccessToken>t3</AccessToken><AccountType>type-3</AccountType></UserData></profileData>"));
  EXPECT_EQ(profile.m_email, "e@x");
  EXPECT_EQ(profile.m_displayName, "D");
  EXPECT_EQ(profile.m_countryCode, "CA");
  EXPECT_EQ(profile.getAccessToken(), "t2");
  EXPECT_NE(profile.m_accountType, "type-3");
  EXPECT_FALSE(profile.setDefaultUserProfileData("<profileData><UserData/></profileData>"));
  for (const char* broken : {"", "<profileData>"}) {
    EXPECT_FALSE(profile.setProfileData(broken));
    EXPECT_FALSE(profile.setProfileDataFromUI(broken));
  }

  // The flat form reads back what the writer wrote, organisations included.
  ASSERT_TRUE(profile.setProfileDataJson(kFullProfile));
  ASSERT_TRUE(profile.setProfileDataFromUI(
      "<profileData><AccessToken>t4</AccessToken><OrgIDs><OrgID>o1</OrgID><OrgID/><OrgID>o2</OrgID></OrgIDs>"
      "<serviceAccounts><serviceAccount><serviceCode>c</serviceCode><delegateAuthSrc>d</delegateAuthSrc>"
      "</serviceAccount></serviceAccounts></profileData>"));
  const std::string first = written();
  EXPECT_EQ(XmlReader(first).text("/profileData/serviceAccounts"), "c") << "the flat form has no delegateAuthSrc";
  UserProfileData copy(nullptr);
  ASSERT_TRUE(copy.setProfileDataFromUI(first));
  copy.m_accessTokenValidTill = profile.m_accessTokenValidTill;
  std::string second;
  ASSERT_TRUE(copy.getProfileData(second, nullptr));
  EXPECT_THAT(second, SameXml(first));
  EXPECT_THAT(copy.getOrgIDs(), ElementsAre("o1", "o2"));
}

}  // namespace
