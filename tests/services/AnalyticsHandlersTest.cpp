/*
 * Passes messages to the context's message handler as the web layer would, then checks both the
 * reply and the analytics that reach the fake host. The first fixture scripts the host's answers
 * itself and covers events from the web layer, ready-made events, repair events and start-up
 * statistics without the file-sync product. The second builds on SiblingProcessTest, where that
 * product can be installed, launched and running, and follows the statistics through those states.
 * Its one test is a sequence: the launch count and the host's record carry over from each report
 * to the next.
 */
#include <map>

#include "commandcentre/TidewellHandler.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/Clock.h"
#include "tests/commandcentre/SiblingProcessTest.h"
#include "tests/services/DetectListenerFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kEvent = "tessel.analytics.solk.sendEvent";
constexpr const char* kIngest = "tessel.analytics.ingest.sendEvent";

class AnalyticsHandlersTest : public DetectListenerFixture {
protected:
  AnalyticsHandlersTest() {
    // Only a synchronous message to the extension gets the text extension-reply, so a handler that
    // returns it must have waited for the answer and passed it on. An asynchronous one falls
    // through to the empty reply.
    host.reply = [](const FakeHost::Sent& sent) {
      if (sent.targetID == "Analytics_CoreExt" && !sent.isAsync) return std::string("extension-reply");
      if (sent.message == "GetProductsInProgress")
        return std::string("<r><productsInProgress>QRVN</productsInProgress></r>");
      return std::string();
    };
  }

  // Goes through the handler's dispatch by message name, so the registration of each handler is
  // tested along with its work. The result is the handler's own reply.
  std::string handle(const std::string& name, const std::string& xml) {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    return context->getMessageHandler()->handle(message);
  }

  /// The parameters of the last message of that name, as "name=value".
  std::vector<std::string> params(const char* message) const {
    // Keeps document order and gives an empty list if nothing was sent, so a missing message fails
    // a comparison instead of reading past the end.
    std::vector<std::string> found;
    const auto sent = host.sent(message);
    if (sent.empty()) return found;
    const XmlReader form(sent.back().xmlData);
    for (const XmlNode& param : form.nodes("//eventParamData/eventParam")) {
      found.push_back(param.text("@name") + "=" + param.text());
    }
    return found;
  }
  std::string lastEvent(const char* query) const {
    const auto sent = host.sent(kEvent);
    // An empty answer stands both for no message and for an element without text, so callers
    // compare with a non-empty value.
    return sent.empty() ? "" : XmlReader(sent.back().xmlData).text(query);
  }
};

// Each XML attribute of an eventParam becomes a parameter of its own. The element with name="x"
// and the text 1 therefore arrives as a parameter called name with the value x, and its text is
// dropped.
TEST_F(AnalyticsHandlersTest, AnEventFromTheWebLayerTakesOnlyAttributes) {
  EXPECT_EQ(handle("SendAnalyticsFromJS",
                   "<data><eventCode>TESSEL_X</eventCode><eventParamData>"
                   "<eventParam a=\"1\" b=\"2\"/><eventParam name=\"x\">1</eventParam>"
                   "</eventParamData></data>"),
            "true");
  EXPECT_EQ(lastEvent("/event/eventCode"), "TESSEL_X");
  EXPECT_EQ(lastEvent("/event/eventSubCode"), "NULL_SUB_CODE");
  const auto sent = params(kEvent);
  // Only the first three are compared, because the client appends parameters of its own, such as
  // Product_ID.
  EXPECT_THAT(std::vector(sent.begin(), sent.begin() + 3), ElementsAre("a=1", "b=2", "name=x"));

  host.clear();
  // Text that cannot be parsed is still answered with true, though no event leaves.
  EXPECT_EQ(handle("SendAnalyticsFromJS", "not xml"), "true");
  EXPECT_THAT(host.sent(kEvent), IsEmpty());
}

TEST_F(AnalyticsHandlersTest, AReadyEventGoesToTheExtensionUnderItsMessageOrTheDefault) {
  // An empty eventMessage falls back to the usual event message name, and any other value is used
  // as it is.
  for (const auto& [name, expected] : {std::pair{"", kEvent}, {"custom.event", "custom.event"}}) {
    host.clear();
    const std::string payload = XmlBuilder("data").add("eventXml", "<event/>").add("eventMessage", name).str();
    EXPECT_EQ(handle("tessel.app.sendAnalyticsRequest", payload), "extension-reply");
    ASSERT_EQ(host.sent(expected).size(), 1u) << name;
    // The inner XML was escaped as text inside the payload and has to come out again as plain
    // markup.
    EXPECT_EQ(host.sent(expected).front().xmlData, "<event/>");
    EXPECT_EQ(host.sent(expected).front().targetID, "Analytics_CoreExt");
  }
}

TEST_F(AnalyticsHandlersTest, ARepairEventSaysInItsIngestFormWhatHappened) {
  // The ingest form derives its type and subtype from the event name: a name for a click gives
  // click and a more specific subtype, a detection gives render, and a name that is not recognised
  // keeps the subtype repair and gets no type.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"TESSEL_CORRUPTION_QUITCLICKED", {"event.type=click", "event.subtype=repair-quit"}},
      {"TESSEL_CORRUPTION_DETECTED", {"event.type=render", "event.subtype=repair"}},
      {"TESSEL_OTHER", {"event.subtype=repair"}},
  };
  for (const auto& [name, expected] : cases) {
    host.clear();
    EXPECT_EQ(handle("SendRepairAnalytics", "<event><eventName>" + name +
                                                "</eventName><eventSource>panel</eventSource>"
                                                "<errorCode>E7</errorCode></event>"),
              "true");
    EXPECT_EQ(lastEvent("/event/eventCode"), name);
    // Repair events are sent synchronously, unlike the asynchronous events of AnalyicsClientTest.
    EXPECT_FALSE(host.sent(kEvent).front().isAsync);
    const auto ingest = params(kIngest);
    for (const std::string& one : expected) EXPECT_THAT(ingest, testing::Contains(one)) << name;
    // Counts the type entries, so a stray or doubled one is noticed. The first two rows expect two
    // strings, hence 2 - 1 = 1 type. The last row expects one string, hence 1 - 1 = 0 types.
    EXPECT_EQ(std::ranges::count_if(ingest, [](const std::string& p) { return p.starts_with("event.type="); }),
              expected.size() - 1)
        << name;
    EXPECT_THAT(ingest, testing::Contains("event.event_code=E7"));
  }
  host.clear();
  // An event that has a name but neither source nor error code is refused like unreadable text:
  // the reply is empty and nothing is sent.
  EXPECT_EQ(handle("SendRepairAnalytics", "<event><eventName>TESSEL_REPAIR_START</eventName></event>"), "");
  EXPECT_EQ(handle("SendRepairAnalytics", "not xml"), "");
  EXPECT_THAT(host.sent(kEvent), IsEmpty());
  EXPECT_TRUE(log.contains("Empty arguments passed to SendRepairAnalytics. Return"));
}

TEST_F(AnalyticsHandlersTest, StartUpStatisticsWithoutTheFileSyncProductLaunchNothing) {
  // Here source is the root element, while sendInitStats() further down wraps it in data. Both
  // forms are understood.
  EXPECT_EQ(handle("SendInitStats", "<source>launch</source>"), "true");
  // Without the product installed there is no reason to ask whether it is being deployed. The
  // general list of running deployments is still fetched, once.
  EXPECT_THAT(host.sent("IsProductInProgress"), IsEmpty());
  EXPECT_EQ(host.sent("GetProductsInProgress").size(), 1u);
  EXPECT_EQ(lastEvent("/event/eventCode"), "TESSEL_INIT_STATS");
  const auto stats = params(kEvent);
  // A launch status of -1 means that no launch was tried, and the installed version is present but
  // empty.
  for (const char* one : {"source=launch", "tidewellRunningState=false", "isTidewellDeploymentRunning=false",
                          "tidewellCrailLaunchStatus=-1", "deploymentRunningList=QRVN",
                          "tidewellInstalledVersion=", "autoUpdateState=false"}) {
    EXPECT_THAT(stats, testing::Contains(one));
  }
  EXPECT_THAT(params(kIngest), testing::Contains("yarrow.init_stats_source=launch"));
}

TEST_F(AnalyticsHandlersTest, SetAnalyticsDataGoesToTheBrokerUnchanged) {
  EXPECT_EQ(handle("SetAnalyticsData", "<a>1</a>"), "Success");
  const auto sent = host.sent("tessel.analytics.ingest.setAnalyticsData");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().xmlData, "<a>1</a>");
  EXPECT_EQ(sent.front().targetType, "CmdCtr");
}

/// A signed-in user whose install manager knows the file-sync and companion products, with an apps panel that
/// says whether the file-sync product is being deployed.
class StartUpStatisticsTest : public SiblingProcessTest {
protected:
  // The answer is built from deploying at the moment of the question, so one test can change the
  // outcome between two reports. An empty string means that this class has nothing to add.
  std::string extraAnswer(const FakeHost::Sent& sent) override {
    if (sent.message == "IsProductInProgress")
      return std::string("<r><isProductInProgress>") + (deploying ? "true" : "false") + "</isProductInProgress></r>";
    if (sent.message == "GetProductsInProgress") return "<r><productsInProgress>QRVN</productsInProgress></r>";
    return "";
  }

  /// Sends "SendInitStats" and gives the attributes of the start-up statistics event it sent.
  std::map<std::string, std::string> sendInitStats(const std::string& source) {
    MessageObject message;
    message.message = "SendInitStats";
    message.xmlData = "<data><source>" + source + "</source></data>";
    EXPECT_EQ(context->getMessageHandler()->handle(message), "true");
    std::map<std::string, std::string> stats;
    const auto sent = host.sent(kEvent);
    if (sent.empty()) return stats;
    const XmlReader event(sent.back().xmlData);
    EXPECT_EQ(event.text("//eventCode"), "TESSEL_INIT_STATS");
    for (const XmlNode& param : event.nodes("//eventParamData/eventParam")) stats[param.text("@name")] = param.text();
    return stats;
  }

  std::atomic<bool> deploying = false;
};

TEST_F(StartUpStatisticsTest, TheFileSyncProcessIsReportedRunningDeployingOrLaunchedBesideTheInstalledAppsAndSignIn) {
  os::Clock::setSpeed(20);  // the handler gives a process that is not running a few seconds to appear
  signIn();
  // Two misses before the first report give its count of 2. No more are added, so the second
  // report has to show 0.
  context->getTidewellHandler()->OnProcessPingMiss();
  context->getTidewellHandler()->OnProcessPingMiss();

  // Not running, but the apps panel is deploying it: nothing is launched.
  deploying = true;
  auto stats = sendInitStats("deploying");
  EXPECT_EQ(stats["source"], "deploying");
  EXPECT_EQ(stats["tidewellInstalledVersion"], "3.1");
  EXPECT_EQ(stats["tidewellRunningState"], "false");
  EXPECT_EQ(stats["isTidewellDeploymentRunning"], "true");
  EXPECT_EQ(stats["tidewellCrailLaunchStatus"], "-1");
  EXPECT_EQ(stats["deploymentRunningList"], "QRVN");
  EXPECT_EQ(stats["tidewellPingMissCount24hr"], "2");
  // Each entry is a product and its version joined by an underscore, and the entries are separated
  // by a dollar sign.
  EXPECT_EQ(stats["installedAppsList"], "TIDEWELL_3.1$Pelto_1.2");
  EXPECT_EQ(stats["signinState"], "SIGNED_IN_STATE");
  EXPECT_EQ(launches(), 0U);
  // The question about the deployment is what prevents the launch here, so it must have been asked
  // once, of the apps panel and about this product.
  const auto asked = host.sent("IsProductInProgress");
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].targetID, "AppsPanel_BL");
  EXPECT_THAT(asked[0].xmlData, XmlAt("/productSapCode", "TIDEWELL"));

  // Neither: it is launched, and the install manager's refusal is the launch status.
  deploying = false;
  // The 7 given here is the install manager's refusal, and it must come back unchanged as the
  // launch status. As the launch is refused, the process is still reported as not running.
  install(true, true, "7");
  stats = sendInitStats("launched");
  EXPECT_EQ(stats["tidewellPingMissCount24hr"], "0") << "each report starts the count again";
  EXPECT_EQ(stats["tidewellRunningState"], "false");
  EXPECT_EQ(stats["isTidewellDeploymentRunning"], "false");
  EXPECT_EQ(stats["tidewellCrailLaunchStatus"], "7");
  EXPECT_EQ(launches(), 1U);

  // Running: it is only reported.
  install(true, true);
  // The process is started without the handler, so it does not count as a launch. The report must
  // wait until it is seen running, or the handler might find it absent and launch it itself.
  startDirectly(tidewell);
  ASSERT_TRUE(runsOnce("Tidewell"));
  stats = sendInitStats("running");
  EXPECT_EQ(stats["tidewellRunningState"], "true");
  EXPECT_EQ(stats["isTidewellDeploymentRunning"], "false");
  EXPECT_EQ(stats["tidewellCrailLaunchStatus"], "-1");
  // Both totals run from the beginning of the test. The first two reports asked about the
  // deployment once each, and only the second launched. The third found the process running and
  // did neither.
  EXPECT_EQ(host.sent("IsProductInProgress").size(), 2U);
  EXPECT_EQ(launches(), 1U);
}

}  // namespace
