#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/json/JsonView.h"
#include "platform/xml/XmlReader.h"
#include "services/MerrowClient.h"
#include "standins/http/HttpServer.h"
#include "standins/services/PersonalisationService.h"
#include "tests/services/ServicesFixture.h"
#include "ui/ContainerClient.h"
#include "ui/panels/PanelDataManager.h"

using standins::PersonalisationService;

namespace {

class MerrowClientTest : public ServicesTest {
protected:
  MerrowClientTest()
      : service(authority),
        containerClient(ContainerClientInfo{"ZetHearth_core", "1.0", "hearth-1", "ZetHearth_core", "", "1.0", ""},
                        context->getExternalGateway()) {
    context->getUserProfile()->setField(&UserProfileData::m_countryCode, "NZ");
  }

  std::unique_ptr<MerrowClient> client(personalizationItem item, bool cache, std::vector<std::string> surfaces = {},
                                       std::map<std::string, std::string> params = {}) {
    return std::make_unique<MerrowClient>(context->getExternalGateway(),
                                          MerrowClientInfo{"ZetHearth_core", "1.0", "hearth-1", item}, &containerClient,
                                          MerrowClient::ISO_8601_TEXT, surfaces, cache, params);
  }
  std::string endpoint() const { return service.url() + PersonalisationService::kContentPath; }

  PersonalisationService service;
  ContainerClient containerClient;
};

TEST_F(MerrowClientTest, AReplyIsPostedForOnceAndServedFromDiskUntilItExpires) {
  service.setReply(R"({"panels":[1],"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  auto panels = client(ORRIN_PANELS_DATA, true, {"ORRIN", "ORRIN"});
  std::string data;
  ASSERT_TRUE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, false));
  EXPECT_NE(data.find("panels"), std::string::npos);
  ASSERT_EQ(service.requests().size(), 1U);

  const auto request = service.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_FALSE(request.header("x-api-key").empty());
  Json::Value body;
  ASSERT_TRUE(parseJson(request.body, body));
  const JsonView view(body);
  EXPECT_EQ(view["clientCode"].asString(), "TESSEL");
  ASSERT_EQ(view["surfaceID"].size(), 1U);
  EXPECT_EQ(view["surfaceID"][0].asString(), "ORRIN");
  EXPECT_EQ(view["contextualParams"]["countryCode"].asString(), "NZ");
  EXPECT_EQ(view["contextualParams"]["OSVersion"].asString(), "10.15.7");

  // A second client of the same user and item reads the same disk cache.
  std::string again;
  ASSERT_TRUE(client(ORRIN_PANELS_DATA, true)->refreshMerrowData(endpoint(), again, ORRIN_PANELS_DATA, false, true));
  EXPECT_EQ(again, data);
  EXPECT_EQ(service.requests().size(), 1U);

  // Once the stored reply has expired, the next refresh fetches again.
  service.setReply(R"({"expirationDTS":"2001-01-01T00:00:00+02:00"})");
  ASSERT_TRUE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, true, false));
  ASSERT_TRUE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, false));
  EXPECT_EQ(service.requests().size(), 3U);
  EXPECT_FALSE(client(ORRIN_PANELS_DATA, true)->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, true));
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(MerrowClientTest, AServerErrorSendsTheErrorEventAndLeavesTheOutputAlone) {
  service.setReply("{}", 500);
  std::string data = "before";
  EXPECT_FALSE(client(ORRIN_PANELS_DATA, true)->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, false));
  EXPECT_EQ(data, "before");
  const auto sent = events("TESSEL_MERROW_ERROR");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].targetID, "Analytics_CoreExt");
  EXPECT_FALSE(sent[0].isAsync);
  const XmlReader event(sent[0].xmlData);
  EXPECT_EQ(event.text("/event/eventParamData/eventParam[@name='Error_Code']"), "500");
  EXPECT_EQ(event.text("/event/eventParamData/eventParam[@name='MERROW_Endpoint_URL']"), endpoint());
  EXPECT_EQ(event.text("/event/eventParamData/eventParam[@name='Personalized_Item']"), "ORRIN_PANELS_DATA");

  service.setReply("", 200);
  EXPECT_FALSE(client(ORRIN_PANELS_DATA, true)->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, true, false))
      << "an empty reply counts as a failure";
}

// A document past its limit, as sent or once inflated, fails the refresh and is neither handed out nor cached.
TEST_F(MerrowClientTest, ADocumentPastItsLimitIsNeitherKeptNorCached) {
  for (const auto& [what, reply] : {std::pair{"a bomb", standins::HttpReply::gzipBomb(256 * 1024 * 1024)},
                                    std::pair{"an endless body", standins::HttpReply::endless(1024 * 1024)}}) {
    SCOPED_TRACE(what);
    service.server().script("POST", PersonalisationService::kContentPath, {reply});
    auto panels = client(ORRIN_PANELS_DATA, true);
    std::string data = "before";
    EXPECT_FALSE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, true, false));
    EXPECT_EQ(data, "before");
    EXPECT_FALSE(std::filesystem::exists(panels->getPersistentMerrowDataPath() + "/_data"));
    EXPECT_EQ(events("TESSEL_MERROW_ERROR").size(), 1U);
    host.clear();
  }
}

TEST_F(MerrowClientTest, TheItemDecidesSurfacesParametersAndWhetherACacheIsServed) {
  service.setReply(R"({"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  std::string data;
  ASSERT_TRUE(client(APPS_BANNER, false, {"X"})->refreshMerrowData(endpoint(), data, APPS_BANNER, false, false));
  ASSERT_TRUE(client(ORRIN_PANELS_DATA, false)->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, false));
  auto campaign = client(ORRIN_CAMPAIGN_DATA, true, {"B", "A"}, {{"campaign", "c1"}, {"countryCode", "FR"}});
  ASSERT_TRUE(campaign->refreshMerrowData(endpoint(), data, ORRIN_CAMPAIGN_DATA, false, false));
  ASSERT_TRUE(campaign->refreshMerrowData(endpoint(), data, ORRIN_CAMPAIGN_DATA, false, false));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 4U) << "cached campaign data is never served";
  std::vector<Json::Value> values(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) ASSERT_TRUE(parseJson(requests[i].body, values[i]));
  EXPECT_EQ(JsonView(values[0])["surfaceID"][0].asString(), "TESSEL_APPS_PANEL");
  EXPECT_TRUE(JsonView(values[1])["surfaceID"].isNull());
  EXPECT_EQ(JsonView(values[2])["surfaceID"][0].asString(), "A");
  EXPECT_EQ(JsonView(values[2])["contextualParams"]["campaign"].asString(), "c1");
  EXPECT_EQ(JsonView(values[2])["contextualParams"]["countryCode"].asString(), "FR");
}

TEST_F(MerrowClientTest, ThePanelsPersonalisedDataIsFetchedForTheLibrarysSurfacesAndKeptUntilForced) {
  PanelDataManager& panels = *context->getPanelDataManager();
  service.setReply(R"({"panels":["p1"],"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  panels.setMerrowFeatureState(true, endpoint());
  const std::string data = panels.fetchMerrowPanelsData(false);
  EXPECT_NE(data.find("\"p1\""), std::string::npos) << data;
  EXPECT_EQ(panels.getMerrowPanelData(), data);
  ASSERT_EQ(service.requests().size(), 1U);
  Json::Value body;
  ASSERT_TRUE(parseJson(service.requests()[0].body, body));
  const JsonView surfaces = JsonView(body)["surfaceID"];
  ASSERT_EQ(surfaces.size(), 2U) << "its own surface and the one of no server panel data";
  EXPECT_EQ(surfaces[0].asString(), "ORRIN");
  EXPECT_EQ(surfaces[1].asString(), "ORRINVorsa");

  service.setReply(R"({"panels":["p2"],"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  EXPECT_EQ(panels.fetchMerrowPanelsData(false), data) << "kept in memory";
  EXPECT_EQ(service.requests().size(), 1U);
  const std::string forced = panels.fetchMerrowPanelsData(true);
  EXPECT_NE(forced.find("\"p2\""), std::string::npos) << forced;
  EXPECT_EQ(service.requests().size(), 2U);
  EXPECT_EQ(panels.getMerrowPanelData(), forced);
}

TEST_F(MerrowClientTest, OnlyALeadingSchemeIsStrippedFromTheURL) {
  service.setReply(R"({"a":1})");
  std::string data;
  // The query names another host; the request must still go to the endpoint's own.
  const std::string url = endpoint() + "?next=https://elsewhere.test/x";
  ASSERT_TRUE(client(ORRIN_PANELS_DATA, false)->refreshMerrowData(url, data, ORRIN_PANELS_DATA, true, false));
  ASSERT_EQ(service.requests().size(), 1U);
  EXPECT_EQ(service.requests()[0].target,
            std::string(PersonalisationService::kContentPath) + "?next=https://elsewhere.test/x");
}

TEST_F(MerrowClientTest, ACacheBelongsToItsUserAndNobodysIsKept) {
  service.setReply(R"({"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  auto panels = client(ORRIN_PANELS_DATA, true);
  std::string data;
  ASSERT_TRUE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, false));
  signIn("OTHER@norvu.test");
  EXPECT_FALSE(panels->refreshMerrowData(endpoint(), data, ORRIN_PANELS_DATA, false, true))
      << "the first user's reply is not the second's";
  signIn("");
  EXPECT_EQ(client(ORRIN_PANELS_DATA, true)->getPersistentMerrowDataPath().find(".."), std::string::npos);
  EXPECT_FALSE(client(ORRIN_PANELS_DATA, true)->doesCachedMerrowDataValid());
}

TEST_F(MerrowClientTest, TimeStampsExpireAsTheirFormatSays) {
  const auto now = os::Clock::unixSeconds();
  struct Case {
    MerrowClient::eMerrowTimeFormats format;
    std::string text;
    bool expired;
  };
  const Case cases[] = {
      {MerrowClient::ISO_8601_TEXT, "2030-01-01T00:00:00.000-05:00", false},
      {MerrowClient::ISO_8601_TEXT, "2001-01-01T00:00:00.000+05:00", true},
      {MerrowClient::ISO_8601_TEXT, "", true},
      {MerrowClient::EPOCH_MILLISECONDS, std::to_string(now * 1000 + 1999), false},
      {MerrowClient::EPOCH_MILLISECONDS, std::to_string((now - 2) * 1000), true},
      {static_cast<MerrowClient::eMerrowTimeFormats>(7), "2999-01-01T00:00:00.000Z", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MerrowClient::isTimeStampExpired(c.format, c.text), c.expired) << c.text;

  // The offset counts also without fractional seconds: a time just ahead in UTC, written at +01:00, is an hour
  // behind.
  std::time_t ahead = static_cast<std::time_t>(now + 600);
  std::tm utc{};
  gmtime_r(&ahead, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  EXPECT_FALSE(MerrowClient::isTimeStampExpired(MerrowClient::ISO_8601_TEXT, std::string(text) + ".000Z"));
  EXPECT_TRUE(MerrowClient::isTimeStampExpired(MerrowClient::ISO_8601_TEXT, std::string(text) + "+01:00"));
  EXPECT_TRUE(MerrowClient::isTimeStampExpired(MerrowClient::ISO_8601_TEXT, std::string(text) + ".5+01:00"));

  // A stamp of the current second is not past yet, in either format.
  for (;;) {
    const std::time_t second = static_cast<std::time_t>(os::Clock::unixSeconds());
    gmtime_r(&second, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    const bool iso = MerrowClient::isTimeStampExpired(MerrowClient::ISO_8601_TEXT, text);
    const bool epoch =
        MerrowClient::isTimeStampExpired(MerrowClient::EPOCH_MILLISECONDS, std::to_string(second * 1000));
    if (os::Clock::unixSeconds() != second) continue;  // the second ended meanwhile: the next one shows it
    EXPECT_FALSE(iso) << text;
    EXPECT_FALSE(epoch);
    break;
  }
}

TEST_F(MerrowClientTest, APersonalisedAnswerAskedForBeforeAResetOrASwitchOffIsNotKept) {
  PanelDataManager& panels = *context->getPanelDataManager();
  service.setReply(R"({"panels":["old"],"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "switch-off");
    panels.setMerrowFeatureState(true, endpoint());
    std::promise<void> arrived;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    service.beforeEachReply([&] {
      arrived.set_value();
      released.wait();
    });
    std::future<std::string> fetched =
        std::async(std::launch::async, [&] { return panels.fetchMerrowPanelsData(true); });
    ASSERT_EQ(arrived.get_future().wait_for(10s), std::future_status::ready);
    if (reset) {
      panels.resetPanelData();
    } else {
      panels.setMerrowFeatureState(false, endpoint());
    }
    service.beforeEachReply({});
    release.set_value();
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(panels.getMerrowPanelData(), "");
  }
  // An answer to a request made after them is kept.
  panels.setMerrowFeatureState(true, endpoint());
  const std::string kept = panels.fetchMerrowPanelsData(true);
  EXPECT_NE(kept.find("\"old\""), std::string::npos) << kept;
  EXPECT_EQ(panels.getMerrowPanelData(), kept);
}

}  // namespace
