#include "platform/xml/XmlReader.h"
#include "tests/signin/IdentityFixture.h"

namespace {

using Answer = standins::IdentityExtension::Answer;

class PallotLibHelperTest : public IdentityTest {
protected:
  /// Lets the next synchronous request of `api` be answered with `xml` as it stands.
  void replyRaw(const std::string& api, std::string xml) {
    otherReply = nullptr;
    host.reply = [api, xml, this](const FakeHost::Sent& sent) -> std::string {
      if (sent.targetID == "PallotWrapper_CoreExt" && XmlReader(sent.xmlData).text("/request/api") == api) return xml;
      return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
    };
  }
};

TEST_F(PallotLibHelperTest, ARequestCarriesAFreshIdItsApiAndItsParametersInNameOrder) {
  pallot()._sendRequestMessageToPallotW("Probe", false, {{"b", "2 & <3>"}, {"a", "1"}}, true);
  pallot()._sendRequestMessageToPallotW("Probe", true, {}, false);

  const auto sent = host.sent("PALLOTW_REQUEST_MSG");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& message : sent) {
    EXPECT_EQ(message.targetType, "Applet");
    EXPECT_EQ(message.targetID, "PallotWrapper_CoreExt");
    EXPECT_EQ(message.targetVersion, "1.0");
    EXPECT_EQ(message.targetInstanceID, "");
    EXPECT_EQ(message.sourceID, "ZetHearth_core");
    EXPECT_EQ(message.sourceVersion, "5.3");
    EXPECT_EQ(message.sourceInstanceID, "own-1");
  }
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_TRUE(sent[0].enableLog);
  EXPECT_TRUE(sent[1].isAsync);
  EXPECT_FALSE(sent[1].enableLog);

  const XmlReader first(sent[0].xmlData);
  const XmlReader second(sent[1].xmlData);
  EXPECT_EQ(first.text("/request/api"), "Probe");
  EXPECT_EQ(first.texts("/request/*").size(), 3u);
  EXPECT_EQ(first.nodes("/request/params/*").size(), 2u);
  EXPECT_EQ(first.node("/request/params/*[1]").name(), "a");
  EXPECT_EQ(first.text("/request/params/b"), "2 & <3>");
  EXPECT_TRUE(second.has("/request/params"));
  EXPECT_EQ(second.nodes("/request/params/*").size(), 0u);
  EXPECT_EQ(first.text("/request/id").size(), 36u);
  EXPECT_NE(first.text("/request/id"), second.text("/request/id"));
}

TEST_F(PallotLibHelperTest, AnAsynchronousRequestSaysSuccessAndNothingElse) {
  replyRaw("Probe", "<response><status>failure</status><errorCode>x</errorCode></response>");
  const PallotWResponse result = pallot()._sendRequestMessageToPallotW("Probe", true, {}, true);
  EXPECT_EQ(result.status, "success");
  EXPECT_EQ(result.api, "Probe");
  EXPECT_TRUE(result.errorCode.empty());
  EXPECT_TRUE(result.data.empty());
}

TEST_F(PallotLibHelperTest, RepliesAreParsedWithTheLibrarysOwnFailures) {
  struct Case {
    const char* reply;
    const char* status;
    const char* api;
    const char* errorCode;
  };
  for (const Case& c : {
           Case{"", "failure", "Probe", "messageFailure"},
           Case{"abc", "failure", "Probe", "invalidResponseXML"},
           Case{"<response><status>success</status></response>", "success", "Probe", ""},
           Case{"<response><api/><status>success</status></response>", "success", "Probe", ""},
           Case{"<response><api>Other</api></response>", "failure", "Other", ""},
           Case{"<response><status>failure</status><errorCode>pallotError</errorCode></response>", "failure", "Probe",
                "pallotError"},
       }) {
    replyRaw("Probe", c.reply);
    const PallotWResponse result = pallot()._sendRequestMessageToPallotW("Probe", false, {}, true);
    EXPECT_EQ(result.status, c.status) << c.reply;
    EXPECT_EQ(result.api, c.api) << c.reply;
    EXPECT_EQ(result.errorCode, c.errorCode) << c.reply;
  }
  const PallotWResponse twice = PallotLibHelper::parsePallotWResponseXML(
      "<response><status>success</status><data><k>first</k><k>second</k><e/></data>"
      "<targetAppletID>App</targetAppletID></response>",
      "Probe");
  EXPECT_EQ(twice.dataValue("k"), "first");
  EXPECT_EQ(twice.data.count("e"), 1u);
  EXPECT_EQ(twice.targetAppletID, "App");
  // The answer's text never reaches the log: it may carry tokens.
  EXPECT_FALSE(log.contains("abc"));
}

TEST_F(PallotLibHelperTest, OnlyTheExtensionsOwnErrorNumbersClassify) {
  struct Case {
    const char* errorCode;
    const char* subErrorCode;
    bool retryable, http, proxy;
  };
  for (const Case& c :
       {Case{"pallotError", "324", true, true, false}, Case{"pallotError", "105", true, true, false},
        Case{"pallotError", "503", true, false, false}, Case{"pallotError", "102", true, false, false},
        Case{"pallotError", "103", false, false, true}, Case{"pallotError", "abc", false, false, false},
        Case{"PROXY_AUTH_REQUIRED", "103", false, false, false}, Case{"messageFailure", "503", false, false, false}}) {
    PallotWResponse response;
    response.errorCode = c.errorCode;
    response.subErrorCode = c.subErrorCode;
    const std::string what = std::string(c.errorCode) + "/" + c.subErrorCode;
    EXPECT_EQ(PallotLibHelper::isRetryableError(response), c.retryable) << what;
    EXPECT_EQ(PallotLibHelper::isHttpError(response), c.http) << what;
    EXPECT_EQ(PallotLibHelper::isProxyError(response), c.proxy) << what;
  }
}

TEST_F(PallotLibHelperTest, TheErrorTextNamesTheSubCodeOnlyForTheExtensionsErrors) {
  PallotWResponse response("success", "Probe");
  response.errorCode = "x";
  EXPECT_EQ(pallotWErrorString(response), "");
  response.status = "failure";
  response.errorDesc = "y";
  EXPECT_EQ(pallotWErrorString(response), "ErrorCode:'x' ErrorDesc:'y'");
  response.errorCode = "pallotError";
  response.subErrorCode = "105";
  EXPECT_EQ(pallotWErrorString(response), "ErrorCode:'pallotError' PALLOTErrorCode:'105' ErrorDesc:'y'");
}

TEST_F(PallotLibHelperTest, SynchronousRequestsReadTheirAnswersAsTheyMust) {
  // A failed user request leaves the caller's id alone; the extension's whole id comes back on success.
  extension->script("GetCurrentUserGUID", [](const auto&) { return Answer::failure("pallotError", "102"); });
  std::string guid = "kept";
  EXPECT_TRUE(pallot().getCurrentUserGUID(guid));
  EXPECT_EQ(guid, "kept");
  extension->script("GetCurrentUserGUID", nullptr);
  extension->storeSignedInUser({});
  EXPECT_TRUE(pallot().getCurrentUserGUID(guid));
  EXPECT_EQ(guid, extension->user().userId);

  // The device-token flag is compared with its case.
  extension->script("HasDeviceToken", [](const auto&) {
    Answer answer;
    answer.data = {{"deviceTokenPresent", "TRUE"}};
    return answer;
  });
  EXPECT_FALSE(pallot().hasDeviceToken());
  extension->script("HasDeviceToken", nullptr);
  EXPECT_TRUE(pallot().hasDeviceToken());

  extension->setProxyCredentials("proxy-user", "");
  std::string user;
  std::string password = "old";
  EXPECT_TRUE(pallot().getProxyCredentials(user, password));
  EXPECT_EQ(user, "proxy-user");
  EXPECT_EQ(password, "");

  EXPECT_TRUE(pallot().storeProxyCredentials("u & v", "proxy-secret-9", false));
  const auto stored = extension->requests("StoreProxyCredentials").back();
  EXPECT_EQ(stored.params, (std::map<std::string, std::string>{
                               {"proxyPass", "proxy-secret-9"}, {"proxyUser", "u & v"}, {"saveOnDisk", "false"}}));
  EXPECT_FALSE(stored.enableLog);
  EXPECT_FALSE(logHoldsAnyOf({"proxy-secret-9"}));
}

TEST_F(PallotLibHelperTest, DeviceDetailsAreAskedOnlyWhenMissingOrForcedAndFollowTheAnswer) {
  UserProfileData& record = profile();
  extension->setDeviceDetails({{"deviceID", "id-1"}, {"deviceName", ""}, {"registrationID", "reg-1"}});
  EXPECT_TRUE(pallot().getDeviceDetails(&record, false));
  EXPECT_TRUE(pallot().getDeviceDetails(&record, false));  // the name is still missing
  EXPECT_EQ(extension->requests("GetDeviceDetails").size(), 2u);
  EXPECT_EQ(record.m_registrationID, "reg-1");

  extension->setDeviceDetails({{"deviceID", "id-1"}, {"deviceName", "box"}, {"tollanDeviceID", "t-1"}});
  EXPECT_TRUE(pallot().getDeviceDetails(&record, false));
  EXPECT_TRUE(pallot().getDeviceDetails(&record, false));
  EXPECT_EQ(extension->requests("GetDeviceDetails").size(), 3u);
  EXPECT_EQ(record.m_registrationID, "");
  EXPECT_EQ(record.m_tollanDeviceID, "t-1");

  // Another status than "failure" still counts and stores what the data holds; a failure empties the fields.
  extension->script("GetDeviceDetails", [](const auto&) {
    Answer odd;
    odd.status = "partial";
    odd.data = {{"registrationID", "reg-2"}};
    return odd;
  });
  EXPECT_TRUE(pallot().getDeviceDetails(&record, true));
  EXPECT_EQ(record.m_registrationID, "reg-2");
  extension->script("GetDeviceDetails", [](const auto&) { return Answer::failure("pallotError", "102"); });
  EXPECT_FALSE(pallot().getDeviceDetails(&record, true));
  EXPECT_EQ(record.m_registrationID, "");
  EXPECT_EQ(record.m_tollanDeviceID, "");
  EXPECT_FALSE(pallot().getDeviceDetails(&record, false));
  EXPECT_EQ(extension->requests("GetDeviceDetails").size(), 6u);
}

TEST_F(PallotLibHelperTest, TheSignInPageUrlIsPickedUpOnce) {
  PallotWResponse answer("success", "GetWicketURL");
  answer.data = {{"wicketURL", "https://signin.test/page?x=1"}};
  ASSERT_TRUE(pallot().getWicketUrlCallback(answer));
  std::string url;
  EXPECT_TRUE(pallot().getWicketUrlFetched(url));
  EXPECT_EQ(url.rfind("https://signin.test/page?x=1&force_marketing_permission=true&state=", 0), 0u) << url;
  EXPECT_FALSE(pallot().getWicketUrlFetched(url));
  EXPECT_EQ(url, "");

  // The priming request drops its URL.
  ASSERT_TRUE(pallot().getWicketUrlCallback(answer));
  pallot().getWicketURL(true);
  EXPECT_FALSE(extension->requests("GetWicketURL").back().isAsync);
  EXPECT_FALSE(pallot().getWicketUrlFetched(url));
}

TEST_F(PallotLibHelperTest, ProfileAnswersFillTheProfileAndAStoredTokenNeedNotCarryOne) {
  UserProfileData& record = profile();
  std::string json;
  const std::string profileJson = standins::IdentityExtension::profileJson({});

  PallotWResponse withProfile("success", "GetTollanProfile");
  withProfile.data = {{"profileData", profileJson}};
  EXPECT_TRUE(pallot().getTollanProfileCallback(withProfile, &record, json));
  EXPECT_EQ(json, profileJson);
  EXPECT_EQ(record.m_userID, standins::IdentityExtension::User{}.userId);
  EXPECT_EQ(record.m_accessToken, standins::IdentityExtension::User{}.accessToken);

  const PallotWResponse bare("success", "StoreDeviceToken");
  EXPECT_FALSE(pallot().getTollanProfileCallback(bare, &record, json));
  EXPECT_TRUE(pallot().storeDeviceTokenCallback(bare, &record, json));
  EXPECT_EQ(record.m_profileJson, "");

  PallotWResponse failed("failure", "GetTollanProfile");
  failed.data = {{"profileData", "{\"jump\":\"https://account.test\"}"}};
  EXPECT_FALSE(pallot().getTollanProfileCallback(failed, &record, json));
  EXPECT_EQ(json, "{\"jump\":\"https://account.test\"}");

  PallotWResponse notJson("success", "GetTollanProfile");
  notJson.data = {{"profileData", "not json"}};
  EXPECT_FALSE(pallot().storeDeviceTokenCallback(notJson, &record, json));
  EXPECT_FALSE(logHoldsAnyOf({"access-token-7c1d", "refresh-token-2f9a"}));
}

TEST_F(PallotLibHelperTest, ASignOutFailsOnlyWithAnExactFailure) {
  for (const auto& [status, ok] : {std::pair{"success", true}, {"partial", true}, {"", true}, {"failure", false}}) {
    EXPECT_EQ(pallot().signOutCallback(PallotWResponse(status, "SignOut")), ok) << status;
  }
}

TEST_F(PallotLibHelperTest, ProfileAnswerMessagesAreReportedWithoutTheirData) {
  deliver(
      "<response><api>GetCurrentUserGUID</api><status>failure</status><errorCode>pallotError</errorCode>"
      "<subErrorCode>503</subErrorCode><data><profileData>secret-profile</profileData></data></response>");
  deliver("abc");
  const auto events = host.sent("tessel.analytics.ingest.sendEvent");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].xmlData.find("503"), std::string::npos);
  EXPECT_EQ(events[0].xmlData.find("secret-profile"), std::string::npos);
  EXPECT_NE(events[1].xmlData.find("invalidResponseXML"), std::string::npos);
}

}  // namespace
