/*
 * Sends events through a real client and gateway into a FakeHost, then inspects the recorded
 * messages. One tracked event leaves as two messages, an event form and an ingest form, and most
 * checks pick one of them by its message name and look at the last one sent. FakeContext supplies
 * the profile and gateway for most tests, while the last test uses the ApplicationContext
 * singleton because it needs strings stored there. The client keeps the product id between events,
 * so the order of the calls within a test matters.
 */
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"
#include "signin/UserProfileData.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Eq;

// Its members are public so that a test can change what the client sees between two events, as the
// sign-in test does with the profile's token flag.
class FakeContext : public BaseContext {
public:
  UserProfileData* getUserProfile() override { return &profile; }
  ExternalGateway* getExternalGateway() override { return &gateway; }
  bool isAutoUpdateOn() override { return autoUpdate; }

  UserProfileData profile{nullptr};
  ExternalGateway gateway;
  bool autoUpdate = false;
};

class AnalyicsClientTest : public RootTest {
protected:
  // The applet id and instance id in this command line come back as the source of each message,
  // which the first test checks as ZetHearth_core i-1. Registering the host's structure is what
  // makes the gateway's sends arrive in host.
  AnalyicsClientTest() {
    std::string commandLine =
        "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
        "<appletInstanceID>i-1</appletInstanceID></CommandLineArguments>";
    context.gateway.initialize(commandLine);
    context.gateway.registerHost(&host.structure);
  }

  /// The names of the event parameters of the last message of that name.
  std::vector<std::string> params(const std::string& message) {
    // Names are returned in document order, so callers can check the order as well as the content.
    // If no such message was sent, the list is empty.
    std::vector<std::string> names;
    const auto sent = host.sent(message);
    if (sent.empty()) return names;
    const XmlReader form(sent.back().xmlData);
    for (const XmlNode& param : form.nodes("/event/eventParamData/eventParam")) names.push_back(param.text("@name"));
    return names;
  }

  // The order of these three matters. Members are destroyed in reverse, so the client goes before
  // the context it points to, and the context's gateway before the host registered with it.
  FakeHost host;
  FakeContext context;
  AnalyicsClient client{&context};
};

constexpr const char* kEvent = "tessel.analytics.solk.sendEvent";
constexpr const char* kIngest = "tessel.analytics.ingest.sendEvent";

TEST_F(AnalyicsClientTest, AnEventLeavesInItsEventFormThenItsIngestForm) {
  // The attributes are given as zeta, alpha but are expected as alpha, zeta in both forms: they
  // leave sorted by name. The ampersand in a&b must arrive escaped.
  const AnalyicsClient::Attributes attributes{{"zeta", "1"}, {"alpha", "a&b"}};
  client.trackEvent("TESSEL_SOMETHING", {}, &attributes, "u-1", AnalyicsClient::NULL_SUB_CODE, false);

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, kEvent);
  EXPECT_EQ(sent[1].message, kIngest);
  for (const auto& one : sent) {
    EXPECT_EQ(one.targetType + " " + one.targetID + " " + one.targetVersion, "Applet Analytics_CoreExt 1.0");
    EXPECT_EQ(one.sourceID + " " + one.sourceInstanceID, "ZetHearth_core i-1");
    EXPECT_TRUE(one.isAsync);
  }
  // Product_ID is there but empty, because no launch event has set a product id on this client
  // yet.
  EXPECT_THAT(sent[0].xmlData, SameXml(R"(<event><eventCode>TESSEL_SOMETHING</eventCode>
      <eventSubCode>NULL_SUB_CODE</eventSubCode><userGuid>u-1</userGuid><eventParamData>
      <eventParam name="alpha">a&amp;b</eventParam><eventParam name="zeta">1</eventParam>
      <eventParam name="Product_ID"/></eventParamData></event>)"));
  // The ingest form repeats the same parameters with the prefix yarrow., then adds the code,
  // sub-code and user as parameters too, and ends with four event. entries.
  EXPECT_THAT(params(kIngest), ElementsAre("yarrow.alpha", "yarrow.zeta", "yarrow.Product_ID", "yarrow.event_code",
                                           "yarrow.event_subcode", "yarrow.userGuid", "event.workflow", "event.subtype",
                                           "event.subcategory", "event.type"));
}

TEST_F(AnalyicsClientTest, EachKindOfEventAddsItsOwnAttributesFirst) {
  // Only two fields are filled. The test compares names alone, so a parameter counts as present
  // even if its value is empty.
  AnalyicsClient::AnalyticsMoreInfo info;
  info.errorCode = "E1";
  info.installMode = "silent";
  struct Case {
    const char* event;
    std::vector<std::string> names;
  };
  // Self-update events share these four. The fatal error adds Error_Code after them, and the start
  // event does not.
  const std::string selfUpdate[] = {"TESSEL_Install_Mode", "TESSEL_RUNNEL_Version", "TESSEL_Version_Downloading",
                                    "TESSEL_Version_On_Machine"};
  const Case cases[] = {
      {AnalyicsClient::TESSEL_SELF_UPDATE_INIT_START, {selfUpdate[0], selfUpdate[1], selfUpdate[2], selfUpdate[3]}},
      {"TESSEL_BOOTSTRAP_INIT_FATAL_ERROR", {selfUpdate[0], selfUpdate[1], selfUpdate[2], selfUpdate[3], "Error_Code"}},
      {AnalyicsClient::TESSEL_SIGN_OUT, {"TESSEL_Signout_Reason"}},
      {AnalyicsClient::TESSEL_APPS_VISIT, {"TESSEL_Uptodate"}},
      {AnalyicsClient::TESSEL_UC_VISITS, {}},
      {AnalyicsClient::TESSEL_MARKET_VISIT, {}},
      {AnalyicsClient::TESSEL_SIGN_IN_PROMPT, {"Tamsel_Found_Token"}},
      {AnalyicsClient::TESSEL_MKT_CONTEXT, {"Marketing_Context", "Error_Type", "Error_Code"}},
      {"TESSEL_HEADLESS_LAUNCH", {}},
  };
  for (const auto& [event, names] : cases) {
    SCOPED_TRACE(event);
    // Clearing first makes sure that params() cannot read the previous row's message if this event
    // sends nothing.
    host.clear();
    client.trackEvent(event, info, nullptr, "", "", false);
    std::vector<std::string> expected = names;
    expected.push_back("Product_ID");
    EXPECT_THAT(params(kEvent), ElementsAreArray(expected));
  }
  // The host was last cleared at the start of the final row, so these are that row's messages. An
  // empty sub-code leaves the element out, whereas NULL_SUB_CODE in the first test is written as
  // ordinary text.
  const auto signOut = host.sent();
  EXPECT_THAT(signOut.front().xmlData, testing::Not(testing::HasSubstr("eventSubCode")));
}

TEST_F(AnalyicsClientTest, TheSignInPromptReportsWhetherTheProfileFoundAToken) {
  // The flag is changed on the profile while the client stays the same, so the client has to read
  // it anew for each event.
  for (const auto& [found, reported] : {std::pair{false, "No"}, {true, "Yes"}}) {
    context.profile.m_foundToken = found;
    client.trackEvent(AnalyicsClient::TESSEL_SIGN_IN_PROMPT, {}, nullptr, "", "", false);
    EXPECT_THAT(host.sent(kEvent).back().xmlData, XmlAt("//eventParam[@name='Tamsel_Found_Token']", Eq(reported)));
  }
}

TEST_F(AnalyicsClientTest, ALaunchEventSetsTheProductIdForLaterEvents) {
  AnalyicsClient::AnalyticsMoreInfo info;
  info.productId = "P";
  // The product id is passed in this call only. The event code that goes out,
  // TESSEL_HEADLESS_BROM_LAUNCH, differs from the name of the constant, and the Product_Version is
  // not taken from info, which holds just the id.
  client.trackEvent(AnalyicsClient::TESSEL_HEADLESS_LAUNCH, info, nullptr, "", "NULL_SUB_CODE", false);
  const std::string launch = host.sent(kEvent).back().xmlData;
  EXPECT_THAT(launch, XmlAt("//eventCode", Eq("TESSEL_HEADLESS_BROM_LAUNCH")));
  EXPECT_THAT(launch, XmlAt("//eventParam[@name='Product_Version']", Eq("5.3.1.470")));
  EXPECT_THAT(launch, XmlAt("//eventParam[@name='Product_ID']", Eq("P")));

  // This event brings an empty info, so the P it reports can only be the one the client remembered
  // from the launch.
  client.trackEvent(AnalyicsClient::TESSEL_QUIT, {}, nullptr, "", "NULL_SUB_CODE", false);
  EXPECT_THAT(host.sent(kEvent).back().xmlData, XmlAt("//eventParam[@name='Product_ID']", Eq("P")));
}

TEST_F(AnalyicsClientTest, CredentialsGoOutUnloggedAndValuesAreEscaped) {
  const std::string secret = "s3cr3t-pa55";
  client.updateProxyCredentials("proxyCredentialsUpdated",
                                "<proxy-preferences><proxy-user>u</proxy-user><proxy-password>" + secret +
                                    "</proxy-password></proxy-preferences>");
  client.saveNetworkPrefs("<response><preferences><proxypassword>" + secret +
                          "</proxypassword></preferences>"
                          "</response>");
  client.setRunnelWorkflowID("w<1>&");
  client.setRunnelInstallerWorkflowID("w2");
  client.setOrrinVersion("1.2</orrinVersion><x>");

  // Each of the five calls sends exactly one message, so the indexes below follow the order of the
  // calls.
  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_FALSE(sent[0].enableLog);
  EXPECT_FALSE(sent[1].enableLog);
  EXPECT_EQ(sent[1].message, "tessel.analytics.solk.networkPreferences");
  // The password must be missing from every log line, while the message's name must be there. The
  // second check shows that the call was logged, so the first does not pass merely because the log
  // was empty.
  for (const auto& line : log.lines()) EXPECT_THAT(line.text, testing::Not(testing::HasSubstr(secret)));
  EXPECT_TRUE(log.contains("proxyCredentialsUpdated"));

  EXPECT_THAT(sent[2].xmlData, SameXml("<runnelWorkflowID>w&lt;1&gt;&amp;</runnelWorkflowID>"));
  EXPECT_TRUE(sent[2].isAsync);
  EXPECT_THAT(sent[3].xmlData, SameXml("<runnelInstallerWorkflowID>w2</runnelInstallerWorkflowID>"));
  EXPECT_EQ(sent[4].message, "SetOrrinVersion");
  EXPECT_FALSE(sent[4].isAsync);
  // The value contains a closing tag of its own element. Reading back the whole string shows that
  // it was escaped and did not end the element early.
  EXPECT_THAT(sent[4].xmlData, XmlAt("/orrinVersion", Eq("1.2</orrinVersion><x>")));
}

TEST_F(AnalyicsClientTest, IngestOnlyEventsNeedAttributes) {
  // Without attributes there is nothing to report, so a null pointer sends no message instead of
  // an empty event.
  client.trackIngestEvent(nullptr, "debug");
  EXPECT_TRUE(host.sent().empty());
  const AnalyicsClient::Attributes attributes{{"event.type", "info"}};
  client.trackIngestEvent(&attributes, "");
  ASSERT_EQ(host.sent(kIngest).size(), 1u);
  EXPECT_TRUE(host.sent(kIngest)[0].isAsync);
  // The names go out as given, without the yarrow. prefix that trackEvent adds, and there are no
  // code or user elements.
  EXPECT_THAT(host.sent(kIngest)[0].xmlData,
              SameXml(R"(<event><eventParamData><eventParam name="event.type">info</eventParam></eventParamData>
                         </event>)"));
}

class AnalyicsClientContextTest : public RootTest {
protected:
  // The language and marketing strings are set on a process-wide singleton and would otherwise
  // still be there for later tests.
  ~AnalyicsClientContextTest() override { ApplicationContext::DestroyInstance(); }
};

TEST_F(AnalyicsClientContextTest, TheEulaAndMarketingEventsCarryTheContextsStrings) {
  FakeHost host;
  ApplicationContext& context = *ApplicationContext::GetInstance();
  context.getExternalGateway()->registerHost(&host.structure);
  context.m_eulaLanguage.set("fr_FR");
  context.m_marketingContext.set("mkt");
  AnalyicsClient client(&context);
  client.trackEvent(AnalyicsClient::TESSEL_EULA_PROMPT, {}, nullptr, "", "NULL_SUB_CODE", false);
  client.trackEvent(AnalyicsClient::TESSEL_MKT_CONTEXT, {}, nullptr, "", "NULL_SUB_CODE", false);
  // Filtering by the event form leaves one message per call. The unfiltered list would hold the
  // ingest forms as well.
  const auto events = host.sent(kEvent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventParam[@name='Tamsel_User_EULA_Language']", Eq("fr_FR")));
  EXPECT_THAT(events[1].xmlData, XmlAt("//eventParam[@name='Marketing_Context']", Eq("mkt")));
}

}  // namespace
