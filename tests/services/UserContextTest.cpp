#include <filesystem>
#include <fstream>

#include "commandcentre/CorvaneClient.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "core/handlers/ServiceDataHandlers.h"
#include "os/Clock.h"
#include "platform/xml/XmlReader.h"
#include "services/UserContextDataHandler.h"
#include "standins/services/ContextService.h"
#include "tests/services/ServicesFixture.h"

namespace fs = std::filesystem;
using standins::ContextService;

namespace {

class UserContextTest : public ServicesTest {
protected:
  UserContextTest() : service(authority) { service.useFrom(sandbox); }

  static std::string features() {
    return ContextService::featureResponse({
        {"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""},
        {"com.norvu.tamsel.orrin.v1.useTarnbyViaDovan", "DISABLED", ""},
        {"com.norvu.yarrow.update.preview", "ENABLED", "5.4.0.10"},
    });
  }

  /// The feature-management entry that registers `domains`, with its data as elements.
  static std::string withDomains(const std::string& xml, const std::vector<std::string>& domains) {
    std::string entry = R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state="ENABLED"><data>)"
                        "<registeredDomains>";
    for (const auto& domain : domains) entry += "<domain>" + domain + "</domain>";
    entry += "</registeredDomains></data></feature-entry>";
    std::string out = xml;
    out.insert(out.rfind("</feature-response>"), entry);
    return out;
  }

  ContextService service;
};

TEST_F(UserContextTest, AFetchSendsTheUsersTokenAndSortedParametersAndAppliesAndBroadcastsTheFeatures) {
  service.setFeatures(withDomains(features(), {"com.norvu.yarrow", "com.absent"}));
  ASSERT_TRUE(handleUserContextData());

  const auto requests = service.requests(ContextService::kFeaturesPath);
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  const std::string query = request.target.substr(request.target.find('?') + 1);
  const auto at = [&](const char* key) { return query.find(std::string(key) + "="); };
  EXPECT_LT(at("appVersion"), at("bromLocale"));
  EXPECT_LT(at("bromLocale"), at("osVersion"));
  EXPECT_LT(at("osVersion"), at("platform"));
  EXPECT_NE(query.find("platform=osx10"), std::string::npos);
  EXPECT_EQ(request.header("x-user-token"), kToken);
  EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_EQ(request.header("x-norvu-app-id"), "tessel-container-desktop");
  EXPECT_EQ(request.header("Accept"), "application/xml");

  EXPECT_EQ(count("UserContextData"), 2U);  // the container UI, then the core of the broadcast
  const auto files = host.sent("FilesEnabled");
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].xmlData, "<value>true</value>");
  EXPECT_FALSE(context->m_useTarnbyViaDovan);

  ASSERT_EQ(count("any.tessel.app.UserContextData"), 1U);
  const auto broadcast = host.sent("tessel.out.broadcast.FeatureData");
  ASSERT_EQ(broadcast.size(), 1U);
  EXPECT_EQ(broadcast[0].targetType, "CmdCtr");
  const XmlReader message(broadcast[0].xmlData);
  EXPECT_EQ(message.text("/message/lastUpdatedTime"), std::to_string(context->m_lastContextFetchTime.load()));
  EXPECT_EQ(message.texts("/message/domain/@id"), (std::vector<std::string>{"com.norvu.yarrow", "com.absent"}));
  EXPECT_EQ(message.texts("/message/domain[@id='com.norvu.yarrow']/features/feature-entry/@id"),
            (std::vector<std::string>{"com.norvu.yarrow.update.preview"}));
  EXPECT_TRUE(message.has("/message/domain[@id='com.absent']/features"));
  EXPECT_FALSE(message.has("/message/domain[@id='com.absent']/features/*"));

  for (const char* file : {"_data", "_metadata", "_cookie"})
    EXPECT_TRUE(fs::exists(featureCacheFolder(kUser) + "/" + file)) << file;
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(UserContextTest, TheFeatureDataBroadcastFollowsTheFirstEnabledFeatureManagementEntry) {
  const auto management = [](const char* state, const std::string& domains) {
    return std::string(R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state=")") + state +
           R"("><data><registeredDomains>)" + domains + "</registeredDomains></data></feature-entry>";
  };
  struct Case {
    std::string entries;
    bool sent;
    std::vector<std::string> domains;
  };
  const std::vector<Case> cases{
      {management("DISABLED", "<domain>com.a</domain>") + management("ENABLED", "<domain>com.b</domain>"),
       true,
       {"com.b"}},
      // An enabled entry without domains ends the search.
      {management("ENABLED", "") + management("ENABLED", "<domain>com.b</domain>"), false, {}},
      {management("ENABLED", "<domain/><domain>com.b</domain>"), true, {"com.b"}},
      {management("enabled", "<domain>com.b</domain>"), false, {}},
  };
  for (const Case& one : cases) {
    const std::string xml = "<feature-response>" + one.entries + "</feature-response>";
    context->m_userContextXml.set(xml);
    host.clear();
    EXPECT_EQ(UserContextDataHandler().broadcastFeatureData(xml), one.sent) << one.entries;
    const auto broadcast = host.sent("tessel.out.broadcast.FeatureData");
    ASSERT_EQ(broadcast.size(), one.sent ? 1U : 0U) << one.entries;
    if (one.sent) {
      EXPECT_EQ(XmlReader(broadcast[0].xmlData).texts("/message/domain/@id"), one.domains);
    }
  }
  EXPECT_FALSE(UserContextDataHandler().broadcastFeatureData("not xml <"));
}

TEST_F(UserContextTest, WithoutTheServiceTheCacheIsAppliedUntilItIsEdited) {
  service.setFeatures(features());
  ASSERT_TRUE(handleUserContextData());
  const std::string fetched = context->m_userContextXml.get();

  // As after a restart: a new cache object, and a service that answers 404.
  context->m_userContextCache.set(nullptr);
  service.setFeatures("", 404);
  host.clear();
  ASSERT_TRUE(handleUserContextData());
  EXPECT_EQ(context->m_userContextXml.get(), fetched);
  EXPECT_EQ(count("FilesEnabled"), 1U);
  const auto fallback = events("TESSEL_FALLBACK_SERVER_DATA");
  ASSERT_EQ(fallback.size(), 1U);
  EXPECT_NE(fallback[0].xmlData.find("Features"), std::string::npos);

  std::ofstream(featureCacheFolder(kUser) + "/_data", std::ios::app) << "<!-- edited -->";
  host.clear();
  EXPECT_FALSE(handleUserContextData());
  EXPECT_EQ(context->m_userContextXml.get(), "");
  EXPECT_EQ(count("FilesEnabled"), 0U);
  EXPECT_TRUE(events("TESSEL_FALLBACK_SERVER_DATA").empty());
}

TEST_F(UserContextTest, OnlyADocumentReplacesTheCacheButTheReplyIsAppliedAsItCame) {
  service.setFeatures(features());
  ASSERT_TRUE(handleUserContextData());
  for (const char* reply : {"", "not xml <"}) {
    service.setFeatures(reply);
    host.clear();
    ASSERT_TRUE(handleUserContextData()) << reply;
    EXPECT_EQ(context->m_userContextXml.get(), reply);
    ASSERT_EQ(host.sent("UserContextData").size(), 2U) << reply;
    EXPECT_EQ(host.sent("UserContextData")[0].xmlData, reply);
  }
  service.setFeatures("", 404);
  host.clear();
  ASSERT_TRUE(handleUserContextData());
  EXPECT_EQ(count("FilesEnabled"), 1U) << "the good cache was kept";
}

TEST_F(UserContextTest, EachUserHasACacheOfTheirOwnAndAnIdThatLeavesTheFolderHasNone) {
  service.setFeatures(features());
  ASSERT_TRUE(handleUserContextData());
  const std::string first = featureCacheFolder(kUser);

  signIn("SECOND@norvu.test");
  service.setFeatures("", 404);
  EXPECT_FALSE(handleUserContextData()) << "the first user's cache is not the second's";

  for (const std::string id : {"", "..", "a/b", "."}) {
    signIn(id);
    service.setFeatures(features());
    EXPECT_TRUE(handleUserContextData()) << id;
    EXPECT_EQ(context->m_userContextCache.get(), nullptr) << id;
  }
  EXPECT_FALSE(fs::exists(featureCacheFolder("a")));
  EXPECT_TRUE(fs::exists(first + "/_data"));
}

TEST_F(UserContextTest, OnlyAProxysDemandAsksForTheProxyDialogAndMarksTheFetchToGoAgain) {
  for (const auto& [status, demanded] : {std::pair{407, true}, {500, false}}) {
    context->m_refetchUserContextAfterProxy = false;
    host.clear();
    service.setFeatures("", status);
    EXPECT_FALSE(handleUserContextData()) << status;
    EXPECT_EQ(context->m_refetchUserContextAfterProxy.load(), demanded) << status;
    EXPECT_EQ(host.sent("ShowProxyDialog").size(), demanded ? 1U : 0U) << status;
  }
}

TEST_F(UserContextTest, AnInvalidTokenSendsNothingAndTheErrorStaysZero) {
  context->getSignInStateMachineObj()->resetAccessTokenToDefault();  // no token
  UserContextDataHandler handler;
  handler.init({});
  EXPECT_FALSE(handler.fetchAndDispatchUserContextData());
  EXPECT_TRUE(service.requests(ContextService::kFeaturesPath).empty());
  std::string type;
  std::string code;
  handler.getLastError(type, code);
  EXPECT_EQ(type + "/" + code, "0/0");
}

TEST_F(UserContextTest, AHeaderValueWithALineBreakFailsTheRequestUnsent) {
  UserContextDataHandler handler;
  handler.init({});
  EXPECT_EQ(handler.fetchDovanDataforAppID("app\r\nx-injected: 1"), "");
  EXPECT_TRUE(service.requests(ContextService::kFeaturesPath).empty());

  service.setFeatures("<feature-response/>");
  EXPECT_EQ(handler.fetchDovanDataforAppID("photo-app"), "<feature-response/>");
  const auto requests = service.requests(ContextService::kFeaturesPath);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("x-norvu-app-id"), "photo-app");
  EXPECT_EQ(context->m_userContextXml.get(), "") << "nothing is stored";
}

TEST_F(UserContextTest, TheURLJoinsParametersInKeyOrderAndToAQueryOfItsOwnWithAnAmpersand) {
  const std::string config = sandbox.writeFile(
      "Library/config/ZetConfig.xml", R"(<ZetConfig><config><namespace name="tessel.container">)"
                                      R"(<property name="contextServiceURL">https://ctx.test/f?tenant=1</property>)"
                                      "</namespace></config></ZetConfig>");
  respond("GetLocalConfigXmlPath", [config](const Sent&) { return XmlBuilder("result").add("output", config).str(); });
  UserContextDataHandler handler;
  handler.init({{"platform", "osx10"}, {"appVersion", "5.0"}});
  EXPECT_EQ(handler.getResolvedContextServiceURL(false),
            "https://" + service.host() + ContextService::kMarketingPath + "?appVersion=5.0&platform=osx10");
  EXPECT_EQ(handler.getResolvedContextServiceURL(true), "https://ctx.test/f?tenant=1&appVersion=5.0&platform=osx10");
}

TEST_F(UserContextTest, TheMarketingContextKeepsItsLastContextDataAndABearerToken) {
  service.setMarketingContext(
      "<context-response><context-data>first</context-data><context-data>second</context-data></context-response>");
  UserContextDataHandler handler;
  handler.init({});
  ASSERT_TRUE(handler.fetchMarketingContextData());
  EXPECT_EQ(context->m_marketingContext.get(), "second");
  const auto requests = service.requests(ContextService::kMarketingPath);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_FALSE(requests[0].hasHeader("x-user-token"));

  service.setMarketingContext("not xml");
  EXPECT_FALSE(handler.fetchMarketingContextData());
  EXPECT_EQ(context->m_marketingContext.get(), "second");
}

// The broker's feature answers and the feature broadcast give the apps one time for one fetch, however long it takes.
TEST_F(UserContextTest, ASlowFetchHasOneTimeForTheBrokerAndTheBroadcast) {
  const std::string xml = withDomains(features(), {"com.norvu.yarrow"});
  service.server().route("GET", ContextService::kFeaturesPath, [&](const standins::HttpServerRequest&) {
    os::Clock::advance(std::chrono::seconds(3));
    standins::HttpReply reply;
    reply.body = xml;
    return reply;
  });
  const std::int64_t before = os::Clock::unixSeconds();
  ASSERT_TRUE(handleUserContextData());

  const auto broadcast = host.sent("tessel.out.broadcast.FeatureData");
  ASSERT_EQ(broadcast.size(), 1U);
  const std::string broadcastTime = XmlReader(broadcast[0].xmlData).text("/message/lastUpdatedTime");
  EXPECT_LT(std::stoll(broadcastTime), before + 3) << "the time the fetch began";

  host.clear();
  MessageObject request;
  request.message = "tessel.in.request.GetFeatureDataByID";
  request.xmlData =
      "<message><request-id>r-1</request-id><features><id>com.norvu.tamsel.orrin.v1.files</id>"
      "</features></message>";
  request.sourceID = "APP";
  context->getCorvaneClient()->handleCorvaneIncomingMessage(request);
  const auto answers = host.sent("tessel.out.response.GetFeatureDataByID");
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(XmlReader(answers[0].xmlData).text("/message/lastUpdatedTime"), broadcastTime);
}

}  // namespace
