#include <chrono>
#include <future>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/PrefsManagerWrapper.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/AvatarManager.h"
#include "standins/identity/IdentityService.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using standins::HttpReply;
using standins::HttpServerRequest;
using TamselUtils::FileUtils;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kToken = "access-token-7c1d";
constexpr const char* kUserId = "5A1C0FFEE@norvu.test";

/// A signed-in user, with the identity services on loopback.
class ProfileServicesTest : public SignInTest {
protected:
  /// With `properties` in the container namespace of the local configuration, which `$SERVICE` names the
  /// identity services in.
  explicit ProfileServicesTest(const std::string& properties = "") : service(sandbox.root()) {
    std::string text = "<ZetConfig><config><namespace name=\"tessel.container\">" + properties +
                       "<property name=\"unused\">x</property></namespace></config></ZetConfig>";
    for (auto at = text.find("$SERVICE"); at != std::string::npos; at = text.find("$SERVICE")) {
      text.replace(at, 8, service.url());
    }
    const std::string config = sandbox.root() + "/ZetConfig.xml";
    FileUtils::CreateFileWithContentAtPath(config, text);
    host.reply = [config](const FakeHost::Sent& sent) {
      return sent.message == "GetLocalConfigXmlPath" ? XmlBuilder("result").add("output", config).str() : "";
    };
    service.useFrom(sandbox);
    signIn(kUserId);
  }

  /// The identity extension's answer to a profile request, as the machine receives it.
  void signIn(const std::string& userId) {
    const std::string profileJson = R"({"userId":")" + userId + R"(","email":"river@example.test",)" +
                                    R"("first_name":"River","displayName":"Riv","access_token":")" + kToken +
                                    R"(","expires_in":86400000})";
    answerProfile(profileJson);
    ASSERT_TRUE(context->isAccessTokenValid());
  }

  std::string profileXml() {
    std::string xml;
    EXPECT_TRUE(profile->getProfileData(xml, nullptr));
    return xml;
  }

  std::vector<std::string> orgIds() {
    const std::string xml = profileXml();
    return XmlReader(xml).texts("/profileData/OrgIDs/OrgID");
  }

  void expectNoTokenLogged() {
    for (const auto& line : log.lines()) EXPECT_THAT(line.text, Not(HasSubstr(kToken))) << line.component;
  }

  static std::string avatarFolder(const std::string& userId) {
    std::string folder;
    FileUtils::GetDirectoryPath(FileUtils::kUserNorvuTamsel, folder);
    FileUtils::AppendPath(folder, "Avatar");
    FileUtils::AppendPath(folder, userId);
    return folder;
  }

  standins::IdentityService service;
  AvatarManager& avatar = *context->getAvatarManagerObj();
};

TEST_F(ProfileServicesTest, TheOrganisationsOfTheUserJoinTheProfileOnceTheFetchHasEnded) {
  service.server().script("GET", standins::IdentityService::kOrganisationsPath,
                          {HttpReply{200,
                                     {},
                                     R"([{"orgRef":{"ident":"ORG-1"}},{"orgRef":{"ident":"ORG-2"}}])",
                                     false,
                                     std::chrono::milliseconds(300)},
                           HttpReply{500, {}, "{}"}, HttpReply{200, {}, "not json"}});
  profile->fetchOrgIDs();
  EXPECT_THAT(orgIds(), ElementsAre("ORG-1", "ORG-2")) << "the document waits for the running fetch";

  const auto requests = service.requests(standins::IdentityService::kOrganisationsPath);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_THAT(requests[0].target, HasSubstr(std::string("&bearer_token=") + kToken));
  EXPECT_FALSE(requests[0].header("X-Tollan-ClientId").empty());

  profile->fetchOrgIDs();
  EXPECT_THAT(orgIds(), ElementsAre("ORG-1", "ORG-2")) << "a failed request keeps what the last one found";
  EXPECT_TRUE(log.contains("retrieveAndSetLoggedInUserOrgIDsList: HTTP Request Failure"));
  profile->fetchOrgIDs();
  EXPECT_TRUE(orgIds().empty()) << "an answer that is not JSON empties the list";
  EXPECT_TRUE(log.contains("bearer_token=****")) << "the connector's lines show the URL with the token masked";
  expectNoTokenLogged();
}

// An organisation list past its limit, as sent or once inflated, fails the fetch, which keeps the last list. A long
// list, larger than most answers may be, is taken.
TEST_F(ProfileServicesTest, AnOrganisationListPastItsLimitFailsAndTheLastOneStays) {
  const std::string longList =
      R"([{"orgRef":{"ident":"ORG-1"},"orgName":")" + std::string(20 * 1024 * 1024, 'n') + R"("}])";
  service.server().script("GET", standins::IdentityService::kOrganisationsPath,
                          {HttpReply{200, {}, longList}, HttpReply::gzipBomb(std::size_t{512} * 1024 * 1024),
                           HttpReply::endless(1024 * 1024)});
  profile->fetchOrgIDs();
  ASSERT_THAT(orgIds(), ElementsAre("ORG-1"));
  for (const char* what : {"a bomb", "an endless body"}) {
    log.clear();
    profile->fetchOrgIDs();
    EXPECT_THAT(orgIds(), ElementsAre("ORG-1")) << what;
    EXPECT_TRUE(log.contains("retrieveAndSetLoggedInUserOrgIDsList: HTTP Request Failure")) << what;
  }
}

TEST_F(ProfileServicesTest, TheWalkTakesTheIdentOfEachOrganisationAtTheTopOrInAnArray) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"({"orgRef":{"ident":"solo"}})", {"solo"}},
      {R"([{"orgRef":{"ident":1}},{"orgRef":{"ident":null}},{"orgRef":{"ident":true}}])", {"", "", ""}},
      {R"({"data":[{"orgRef":{"ident":"nested-array-restarts"}}]})", {}},
      {R"({"data":{"orgRef":{"ident":"nested"}}})", {}},
      {R"([{"OrgRef":{"ident":"a"}},{"orgRef":{"Ident":"b"}}])", {}},
      {R"([[{"orgRef":{"ident":"deep"}}]])", {"deep"}},
  };
  for (const auto& [body, expected] : cases) {
    std::vector<std::string> ids;
    EXPECT_TRUE(UserProfileData::_parseTollanOrganizationsAPIResponse(body, ids)) << body;
    EXPECT_EQ(ids, expected) << body;
  }
  std::vector<std::string> ids;
  EXPECT_FALSE(UserProfileData::_parseTollanOrganizationsAPIResponse("{", ids));
}

TEST_F(ProfileServicesTest, TeardownEndsARunningFetch) {
  service.server().script("GET", standins::IdentityService::kOrganisationsPath,
                          {HttpReply{200, {}, "[]", false, std::chrono::seconds(30)}});
  profile->fetchOrgIDs();
  ASSERT_TRUE(eventually([&] { return service.server().requestCount() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ProfileServicesTest, AFullAnswerIsCachedAndRevalidatedWithItsEntityTag) {
  service.setPublicProfile(
      kUserId, "Rivka",
      {{50, "https://pics/50"}, {100, "https://pics/100"}, {138, "https://pics/138"}, {276, "https://pics/276"}},
      "\"etag-1\"");
  avatar.fetchUserProfileData();
  const std::string first = avatar.getUserProfileData();
  const XmlReader shown(first);
  EXPECT_EQ(shown.text("/config/userId"), "river@example.test") << "the service's user is named by e-mail";
  EXPECT_EQ(shown.text("/config/userName"), "Rivka");
  EXPECT_EQ(shown.text("/config/userDisplayName"), "Riv");
  EXPECT_EQ(shown.text("/config/isSignOutEnable"), "true");
  EXPECT_EQ(shown.text("/config/profilePicUrl_1x"), "https://pics/100");
  EXPECT_EQ(shown.text("/config/profilePicUrl_2x"), "https://pics/138");

  const std::string folder = avatarFolder(kUserId);
  for (const char* file : {"_data", "_metadata", "_cookie", "cookie"}) {
    std::string path = folder;
    FileUtils::AppendPath(path, file);
    EXPECT_TRUE(FileUtils::PathExists(path)) << file;
  }
  avatar.fetchUserProfileData();
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].header("If-None-Match"), "0");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(requests[1].header("If-None-Match"), "\"etag-1\"");
  EXPECT_THAT(avatar.getUserProfileData(), SameXml(first)) << "the 304 reads the cached answer";

  avatar.resetAvatarData();
  const XmlReader reset(avatar.getUserProfileData());
  EXPECT_EQ(reset.text("/config/userName"), "River") << "the identity profile's first name";
  EXPECT_EQ(reset.text("/config/profilePicUrl_1x"), "");
  expectNoTokenLogged();
}

TEST_F(ProfileServicesTest, AnAnswerWithoutEntityTagIsRevalidatedWithZero) {
  service.setPublicProfile(kUserId, "Rivka", {{200, "https://pics/200"}}, "");
  avatar.fetchUserProfileData();
  avatar.fetchUserProfileData();
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].header("If-None-Match"), "0");
  const XmlReader shown(avatar.getUserProfileData());
  EXPECT_EQ(shown.text("/config/profilePicUrl_1x"), "https://pics/200");
  EXPECT_EQ(shown.text("/config/profilePicUrl_2x"), "https://pics/200");
}

TEST_F(ProfileServicesTest, AUserIdThatIsNoFolderNameGetsNoCacheAndAnEncodedPath) {
  for (const std::string id : {"../escape@x", "a/b@x"}) {
    signIn(id);
    EXPECT_EQ(avatar.getAvatarUserFolderPath(), "") << id;
    avatar.fetchUserProfileData();
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_THAT(requests.back().target, HasSubstr("%2F")) << id;
    EXPECT_THAT(requests.back().target, HasSubstr("@x?api_key=")) << "the at sign stays";
  }
  std::string avatars;
  FileUtils::GetDirectoryPath(FileUtils::kUserNorvuTamsel, avatars);
  EXPECT_FALSE(FileUtils::PathExists(avatars + "/escape@x"));
  EXPECT_FALSE(FileUtils::PathExists(avatars + "/Avatar/a"));
}

TEST_F(ProfileServicesTest, PicturesAreChosenBySizeFromThePublicProfile) {
  const auto pictures = [](const std::vector<int>& sizes) {
    std::string images;
    for (const int size : sizes) {
      const std::string name = std::to_string(size);
      images += std::string(images.empty() ? "" : ",") + "\"" + name + "\":\"u" + name + "\"";
    }
    return R"({"user":{"first_name":"P","images":{)" + images + "}}}";
  };
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {pictures({50, 100, 115, 138, 230, 276}), "u100", "u138"},
      {pictures({50, 64}), "u64", "u64"},
      {pictures({32, 50}), "u50", ""},
      {pictures({200}), "u200", "u200"},
      {R"({"user":{"images":["u1","u2"]}})", "", ""},
      {R"({"user":{"images":{"100":7}}})", "", ""},
      {"not json", "", ""},
  };
  for (const auto& [json, url1x, url2x] : cases) {
    avatar.parsedatafromGalletaProfile(json);
    std::string one;
    std::string two;
    avatar.getAvatarProfilePic(one, two);
    EXPECT_EQ(one, url1x) << json;
    EXPECT_EQ(two, url2x) << json;
  }
  EXPECT_EQ(avatar.getAvatarUserName(), "River") << "without a public first name";
}

// A public profile that comes after its user signed out is nobody's: the next user sees their own name and no
// picture, and nothing of it goes to the next user's folder.
TEST_F(ProfileServicesTest, APublicProfileThatArrivesAfterItsUserSignedOutIsDropped) {
  constexpr const char* kNextUser = "B0B0B0B0@norvu.test";
  const std::string late = R"({"user":{"first_name":"Rivka","images":{"100":"https://pics/a-100"}}})";
  for (const bool nextUserSignsIn : {false, true}) {
    SCOPED_TRACE(nextUserSignsIn);
    signIn(kUserId);
    service.server().script("GET", std::string(standins::IdentityService::kPublicProfilePrefix) + kUserId,
                            {HttpReply{200, {{"ETag", "\"late\""}}, late, false, std::chrono::milliseconds(500)}});
    const std::size_t asked = service.requests().size();
    auto fetch = std::async(std::launch::async, [&] { avatar.fetchUserProfileData(); });
    ASSERT_TRUE(eventually([&] { return service.requests().size() > asked; }));
    avatar.resetAvatarData();  // the sign-out
    if (nextUserSignsIn) signIn(kNextUser);
    fetch.get();

    const XmlReader shown(avatar.getUserProfileData());
    EXPECT_EQ(shown.text("/config/userName"), "River") << "the identity profile's first name";
    EXPECT_EQ(shown.text("/config/profilePicUrl_1x"), "");
    std::string etag = avatarFolder(kNextUser);
    FileUtils::AppendPath(etag, "cookie");
    EXPECT_FALSE(FileUtils::PathExists(etag));
  }
}

// An answer past the public profile's limit, as sent or once inflated, fails the fetch: nothing is cached or shown.
TEST_F(ProfileServicesTest, APublicProfilePastItsLimitIsNeitherCachedNorShown) {
  const std::string path = std::string(standins::IdentityService::kPublicProfilePrefix) + kUserId;
  std::string padded = R"({"user":{"first_name":"Rivka","images":{"100":"https://pics/100"}},"pad":")";
  padded += std::string(1024 * 1024, 'p') + "\"}";
  HttpReply inflated{200, {}, padded};
  inflated.gzip = true;
  for (const auto& [what, reply] : {std::pair{"a bomb", HttpReply::gzipBomb(256 * 1024 * 1024)},
                                    std::pair{"an endless body", HttpReply::endless(64 * 1024)},
                                    std::pair{"a megabyte and more, packed small", inflated}}) {
    SCOPED_TRACE(what);
    service.server().script("GET", path, {reply});
    avatar.fetchUserProfileData();
    EXPECT_TRUE(log.contains("UpdateUserProfilePic: HTTP Request Failure"));
    const XmlReader shown(avatar.getUserProfileData());
    EXPECT_EQ(shown.text("/config/userName"), "River");
    EXPECT_EQ(shown.text("/config/profilePicUrl_1x"), "");
    for (const char* file : {"_data", "cookie"}) {
      std::string written = avatarFolder(kUserId);
      FileUtils::AppendPath(written, file);
      EXPECT_FALSE(FileUtils::PathExists(written)) << file;
    }
    log.clear();
  }
}

struct StageOnly : ProfileServicesTest {
  StageOnly() : ProfileServicesTest(R"(<property name="TOLLAN_ENV">STG</property>)") {}
};
struct StageWithAvatarUrl : ProfileServicesTest {
  StageWithAvatarUrl()
      : ProfileServicesTest(
            R"(<property name="TOLLAN_ENV">STG</property><property name="AvatarURL">$SERVICE</property>)") {}
};
struct StageInOtherCase : ProfileServicesTest {
  StageInOtherCase()
      : ProfileServicesTest(
            R"(<property name="TOLLAN_ENV">stg</property><property name="AvatarURL">https://127.0.0.1:1</property>)") {}
};

TEST_F(StageOnly, WithoutAnAvatarUrlTheStageAsksNothing) {
  avatar.fetchUserProfileData();
  EXPECT_TRUE(service.requests(std::string(standins::IdentityService::kPublicProfilePrefix) + kUserId).empty());
  EXPECT_TRUE(log.contains("AvatarURL is not present in stage config file hence showing default pic"));
}

TEST_F(StageWithAvatarUrl, TheStageAsksTheConfiguredServer) {
  service.setPublicProfile(kUserId, "Staged", {}, "");
  avatar.fetchUserProfileData();
  EXPECT_TRUE(log.contains("Fetch user profile from stage server"));
  EXPECT_EQ(XmlReader(avatar.getUserProfileData()).text("/config/userName"), "Staged");
}

TEST_F(StageInOtherCase, OnlyTheExactStageNameLeavesTheProductionServer) {
  service.setPublicProfile(kUserId, "Produced", {}, "");
  avatar.fetchUserProfileData();
  EXPECT_EQ(XmlReader(avatar.getUserProfileData()).text("/config/userName"), "Produced");
}

}  // namespace
