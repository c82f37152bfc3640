/*
 * Runs the panel data manager against scripted HTTP servers and counts the requests to tell a
 * cached answer from a fetched one. The feature state gates the whole path: while it is off a call
 * returns empty text without a request, and while it is on the manager picks a server, fetches,
 * fills in the base addresses and keeps the result. Switching off or resetting drops that result,
 * and the last two tests do so while another thread is fetching. Personalised data has a feature
 * state of its own.
 */
#include <json/value.h>

#include <atomic>
#include <future>

#include "platform/json/JsonView.h"
#include "platform/xml/XmlReader.h"
#include "standins/http/HttpServer.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/PanelFixture.h"
#include "ui/panels/PanelDataManager.h"

namespace {

using standins::HttpReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const char* kDataPath = "/lumo/orrin/5.3/panelsData.json";

class PanelDataTest : public PanelTest {
protected:
  PanelDataTest() {
    sandbox.setSetting("panelDataURL", server.url());
    sandbox.setSetting("staticContentHost", "static.test");
    sandbox.setSetting("stagingStaticContentHost", "staging.test");
    // The manager learns the version from the core, so without this answer the request would not
    // match kDataPath.
    answerFor("Core", "GetCurrentApplicationVersion", "5.3.1.470");
  }

  PanelDataManager& data() { return *context->getPanelDataManager(); }

  // The default configuration names no server and no time-out, so the panelDataURL setting and the
  // default of 90 apply.
  void enable(const std::string& config = "<serverData/>") { data().setServerPanelsFeatureState(true, config); }

  /// The analytics events sent with this code.
  std::vector<std::string> events(const std::string& code) const {
    std::vector<std::string> found;
    for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
      if (sent.xmlData.find(code) != std::string::npos) found.push_back(sent.xmlData);
    }
    return found;
  }

  // TearDown destroys the context before the fixture's members go, so the server is still there
  // for a late request.
  standins::HttpServer server;
};

TEST_F(PanelDataTest, TheDataIsFetchedOnceADayWithItsBasesFilledIn) {
  server.script("GET", kDataPath,
                {HttpReply{200, {}, R"({"a":"{BaseURL}/x","b":"{BaseURL}","c":"{CaddoServerBaseURL}"})"}});
  EXPECT_EQ(data().getServerPanelsData(false), "") << "off until the feature is enabled";
  EXPECT_EQ(server.requestCount(), 0U);

  enable();
  const std::string expected =
      R"({"a":")" + server.url() + R"(/x","b":")" + server.url() + R"(","c":"https://static.test"})";
  EXPECT_EQ(data().getServerPanelsData(false), expected);
  EXPECT_EQ(data().getServerPanelsData(false), expected);
  EXPECT_EQ(server.requestCount(), 1U) << "fresh data comes from memory";
  data().getServerPanelsData(true);
  EXPECT_EQ(server.requestCount(), 2U) << "a forced call always asks";
  EXPECT_EQ(server.requests().front().method, "GET");

  // Uses the data already in memory, so the count stays at 2. The personalised part is empty
  // because its feature was not switched on.
  const std::string init = data().fetchAndProcessPanelsData(false);
  EXPECT_THAT(init, XmlAt("/data/serverPanelsData", expected));
  EXPECT_THAT(init, XmlAt("/data/merrowPanelsData", ""));
  EXPECT_TRUE(XmlReader(init).has("hostInitData")) << "the panel data comes inside the whole init configuration";
  EXPECT_EQ(server.requestCount(), 2U);
}

TEST_F(PanelDataTest, AFailedFetchReportsItsStatusAndKeepsWhatItHad) {
  // The replies are used in order: 500 with nothing cached gives empty text, 200 fills the cache,
  // and 503 on the forced call falls back to the cached {}.
  server.script("GET", kDataPath, {HttpReply{500, {}, "down"}, HttpReply{200, {}, "{}"}, HttpReply{503, {}, ""}});
  enable();
  EXPECT_EQ(data().getServerPanelsData(false), "");
  const auto reported = events("ORRIN_SERVER_PANEL_DATA_ERROR");
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_THAT(reported[0], HasSubstr("500"));
  EXPECT_TRUE(log.contains("Failure occured in fetching server panels data"));

  // Not forced, yet it asks the server again, because a failed fetch leaves nothing that counts as
  // fresh.
  EXPECT_EQ(data().getServerPanelsData(false), "{}");
  EXPECT_EQ(data().getServerPanelsData(true), "{}") << "the cache outlives a failure";
  EXPECT_EQ(events("ORRIN_SERVER_PANEL_DATA_ERROR").size(), 2U);
}

TEST_F(PanelDataTest, TheFeatureDataChoosesTheServer) {
  standins::HttpServer other;
  other.script("GET", "/lumo/orrin/6/panelsData.json", {HttpReply{200, {}, "{BaseURL}|{CaddoServerBaseURL}"}});
  answerFor("Core", "GetCurrentApplicationVersion", "6");
  // The serverURL in the feature data wins over the panelDataURL setting, which still points at
  // the fixture's server; that one must get no request.
  enable("<serverData><serverURL>" + other.url() + "</serverURL><loadTimeout>12</loadTimeout></serverData>");
  EXPECT_EQ(data().getServerPanelsData(false), other.url() + "|https://static.test");
  EXPECT_EQ(data().getServerPanelsLoadTimeout(), 12);
  EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(PanelDataTest, ALocalRedirectionWinsAndTakesTheStagingHost) {
  standins::HttpServer redirected;
  redirected.script("GET", kDataPath, {HttpReply{200, {}, "{BaseURL}|{CaddoServerBaseURL}"}});
  const std::string config = sandbox.writeFile("Library/config/ZetConfig.xml",
                                               "<ZetConfig><config><namespace name=\"tessel.container\"><property "
                                               "name=\"serverPanelDataURL\">" +
                                                   redirected.url() + "</property></namespace></config></ZetConfig>");
  // The empty applet id makes the fixture give this path whichever applet is asked. The file it
  // names holds the redirection.
  answerFor("", "GetLocalConfigXmlPath", XmlBuilder("result").add("output", config).str());
  // This address must lose to the redirection; if it were used, the fetch could not give the
  // expected text.
  enable("<serverData><serverURL>https://feature.invalid</serverURL></serverData>");
  EXPECT_EQ(data().getServerPanelsData(false), redirected.url() + "|https://staging.test");
  EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(PanelDataTest, TheFeatureStateSetsTheTimeOutAndDisablingEmptiesTheCache) {
  // Zero, a negative number and a missing element all give 90; only a positive value is taken
  // over.
  for (const auto& [config, timeout] : {std::pair{"<serverData><loadTimeout>0</loadTimeout></serverData>", 90},
                                        {"<serverData><loadTimeout>-5</loadTimeout></serverData>", 90},
                                        {"<serverData/>", 90},
                                        {"<serverData><loadTimeout>45</loadTimeout></serverData>", 45}}) {
    enable(config);
    EXPECT_EQ(data().getServerPanelsLoadTimeout(), timeout) << config;
  }
  // The time-out before this call is 45 and not the default, so a fall back to 90 would show up
  // here.
  data().setServerPanelsFeatureState(true, "not xml");
  EXPECT_EQ(data().getServerPanelsLoadTimeout(), 45) << "a bad configuration changes nothing";
  // One event for each of the four good configurations; the bad one adds none.
  EXPECT_EQ(events("TESSEL_BROWSER_STATUS").size(), 4U);

  server.script("GET", kDataPath, {HttpReply{200, {}, "{}"}});
  data().getServerPanelsData(false);
  data().setServerPanelsFeatureState(false, "");
  EXPECT_FALSE(data().getServerPanelsFeatureState());
  EXPECT_EQ(data().getServerPanelsLoadTimeout(), 90);
  EXPECT_EQ(data().getServerPanelsData(false), "");
  enable();
  data().getServerPanelsData(false);
  // One request before the switch-off and one after the new enable; the call made while the
  // feature was off sent none.
  EXPECT_EQ(server.requestCount(), 2U) << "re-enabled, the next call fetches";
}

TEST_F(PanelDataTest, SurfacesComeFromListsInArraysAtAnyDepthInAnyCase) {
  std::vector<std::string> surfaces;
  EXPECT_TRUE(data().getMerrowSurfacesList(surfaces));
  EXPECT_THAT(surfaces, ElementsAre("ORRINVorsa")) << "no panel data yet";

  Json::Value root;
  // A list counts only if the object that holds it is an array element, at whatever depth, so the
  // one under d is passed over. Within a list the empty string and the object are dropped, while 7
  // and true are turned into text.
  ASSERT_TRUE(parseJson(R"({"a":[{"merrowSurfaceList":["S1",""]},"text"],
                           "b":{"c":[{"MERROWSURFACELIST":["S2",7,true,{"x":1}]}]},
                           "d":{"merrowSurfaceList":["not in an array"]}})",
                        root));
  surfaces.clear();
  PanelDataManager::traverseServerPanelDataJSON(root, "", surfaces);
  EXPECT_THAT(surfaces, ElementsAre("S1", "S2", "7", "true"));
}

TEST_F(PanelDataTest, PersonalisedDataIsOffUntilItsFeatureIsOn) {
  EXPECT_EQ(data().fetchMerrowPanelsData(false), "");
  EXPECT_TRUE(log.contains("Merrow Panel Data Feature is currently disabled"));
  data().setMerrowFeatureState(true, "https://personalisation.test/v1/fetchcontent");
  // Even a forced call with the feature on yields empty text in this set-up, and the reset leaves
  // it empty.
  EXPECT_EQ(data().fetchMerrowPanelsData(true), "");
  data().resetPanelData();
  EXPECT_EQ(data().getMerrowPanelData(), "");
}

// There are no expectations: the test passes if five rounds of fetching and fifty resets run side
// by side and both loops come to an end. The join is needed because the thread uses the fixture.
TEST_F(PanelDataTest, AResetDuringAFetchLeavesTheFetchWhole) {
  server.route("GET", kDataPath, [](const standins::HttpServerRequest&) {
    return HttpReply{200, {}, "{}", false, std::chrono::milliseconds(50)};
  });
  enable();
  data().setMerrowFeatureState(true, "");
  std::thread fetch([this] {
    for (int round = 0; round < 5; ++round) {
      data().getServerPanelsData(true);
      data().fetchMerrowPanelsData(true);
    }
  });
  for (int round = 0; round < 50; ++round) data().resetPanelData();
  fetch.join();
}

TEST_F(PanelDataTest, AnAnswerAskedForBeforeASwitchOffOrAResetDoesNotRefillTheCache) {
  // The first request of each round is held until the test lets it go; later ones are answered at once.
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "switch-off");
    std::promise<void> arrived;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held = false;
    server.route("GET", kDataPath, [&](const standins::HttpServerRequest&) {
      // The exchange returns false to the first request only. That keeps later requests from
      // blocking, and keeps set_value from being called twice, which would throw.
      if (!held.exchange(true)) {
        arrived.set_value();
        released.wait();
        return HttpReply{200, {}, R"({"user":"old"})"};
      }
      return HttpReply{200, {}, R"({"user":"new"})"};
    });
    enable();
    // Must run on its own thread, because the call stays blocked until this test releases the
    // server's answer.
    std::future<std::string> fetched =
        std::async(std::launch::async, [this] { return data().getServerPanelsData(false); });
    // Once this is ready the request has reached the server, so the reset or switch-off below
    // surely falls between question and answer.
    ASSERT_EQ(arrived.get_future().wait_for(10s), std::future_status::ready);
    if (reset) {
      data().resetPanelData();
    } else {
      data().setServerPanelsFeatureState(false, "");
    }
    release.set_value();
    // The late answer is withheld even from the caller that waited for it, not just from the
    // cache.
    EXPECT_EQ(fetched.get(), "");
    // Taken after the held fetch is over, so the checks below see only the requests made from here
    // on.
    const std::size_t asked = server.requestCount();
    if (reset) {
      // The next user's data is asked for, not served from the old answer.
      EXPECT_EQ(data().getServerPanelsData(false), R"({"user":"new"})");
      EXPECT_EQ(server.requestCount(), asked + 1);
      data().setServerPanelsFeatureState(false, "");
    } else {
      EXPECT_EQ(data().getServerPanelsData(false), "");
      EXPECT_EQ(server.requestCount(), asked);
    }
  }
}

}  // namespace
