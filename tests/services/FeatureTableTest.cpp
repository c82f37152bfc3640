#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/PeltoHandler.h"
#include "platform/xml/XmlReader.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/LumoDetectWebProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "standins/http/RawServer.h"
#include "standins/services/ContextService.h"
#include "standins/services/PersonalisationService.h"
#include "tests/services/ServicesFixture.h"
#include "ui/panels/PanelDataManager.h"

using standins::ContextService;
using Entry = ContextService::Entry;

namespace {

class FeatureTableTest : public ServicesTest {
protected:
  bool apply(const std::vector<Entry>& entries) {
    const std::string xml = ContextService::featureResponse(entries);
    context->m_userContextXml.set(xml);
    return context->parseUserContextData(xml);
  }
  std::size_t optOutEvents() const {
    std::size_t found = 0;
    for (const Sent& sent : host.sent("tessel.analytics.ingest.sendEvent"))
      found += sent.xmlData.find("Opt-out") != std::string::npos;
    return found;
  }
};

TEST_F(FeatureTableTest, SwitchesReadTheirStateAsTheirRowSays) {
  using Flag = std::atomic<bool> ApplicationContext::*;
  struct Case {
    const char* id;
    const char* state;
    Flag flag;
    bool expected;
  };
  const Case cases[] = {
      {"com.norvu.tamsel.orrin.v1.PolicyApplied", "ENABLED", &ApplicationContext::m_policyApplied, true},
      {"com.norvu.tamsel.orrin.v1.PolicyApplied", "enabled", &ApplicationContext::m_policyApplied, false},
      {"com.norvu.tamsel.orrin.v1.useSelfService", "ENABLED", &ApplicationContext::m_useSelfService, true},
      {"com.norvu.tamsel.orrin.v1.useCDNUrl", "TRUE", &ApplicationContext::m_useCdnUrl, true},
      {"com.norvu.tamsel.orrin.v1.useCDNUrl", "ENABLED", &ApplicationContext::m_useCdnUrl, false},
      {"com.norvu.tamsel.orrin.v1.performExponentialBackoff", "true", &ApplicationContext::m_performExponentialBackoff,
       true},
      {"com.norvu.tamsel.orrin.v1.performExponentialBackoff", "TRUE", &ApplicationContext::m_performExponentialBackoff,
       false},
      {"com.norvu.tamsel.orrin.v1.alwaysUpToDateDefaultPreference", "on", &ApplicationContext::m_alwaysUpToDateDefault,
       true},
      {"com.norvu.tamsel.orrin.v1.alwaysUpToDateDefaultPreference", "ENABLED",
       &ApplicationContext::m_alwaysUpToDateDefault, false},
      {"com.norvu.tamsel.orrin.v1.useTarnbyViaDovan", "DISABLED", &ApplicationContext::m_useTarnbyViaDovan, false},
      {"com.norvu.tamsel.orrin.v1.enableEfficiency", "ENABLED", &ApplicationContext::m_enableEfficiency, true},
      {"com.norvu.tamsel.orrin.v1.AvatarFeature", "OFF", &ApplicationContext::m_avatarFeatureEnabled, false},
  };
  for (const Case& c : cases) {
    context->*c.flag = !c.expected;
    ASSERT_TRUE(apply({{c.id, c.state, ""}}));
    EXPECT_EQ((context->*c.flag).load(), c.expected) << c.id << " " << c.state;
  }
}

TEST_F(FeatureTableTest, ValuesStayUntilAnEntrySetsThem) {
  ASSERT_TRUE(apply(
      {{"com.norvu.tamsel.orrin.v1.maxLockoutInSec", "ENABLED", "300"},
       {"com.norvu.yarrow.deeplink.document.urls", "ENABLED", "https://docs.test"},
       {"com.norvu.tamsel.orrin.v1.useQuellService", "ENABLED", "<q><url>https://q.test</url><path>/r</path></q>"}}));
  EXPECT_EQ(context->m_maxLockoutInSec.load(), 300);
  EXPECT_EQ(context->m_allowedDocumentDomains.get(), "https://docs.test");
  EXPECT_EQ(context->m_quellServiceUrl.get(), "https://q.test");
  EXPECT_EQ(context->m_quellServicePath.get(), "/r");

  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.maxLockoutInSec", "DISABLED", "7"},
                     {"com.norvu.tamsel.orrin.v1.maxLockoutInSec", "ENABLED", ""},
                     {"com.norvu.yarrow.deeplink.document.urls", "DISABLED", "https://other.test"}}));
  EXPECT_EQ(context->m_maxLockoutInSec.load(), 300);
  EXPECT_EQ(context->m_allowedDocumentDomains.get(), "https://docs.test");

  context->m_policyApplied = true;
  ASSERT_TRUE(apply({}));
  EXPECT_TRUE(context->m_policyApplied) << "an empty list resets nothing";
  ASSERT_TRUE(apply({{"com.norvu.unknown", "ENABLED", ""}}));
  EXPECT_FALSE(context->m_policyApplied) << "any entry resets the policy switch";

  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.useQuellService", "DISABLED", ""}}));
  EXPECT_EQ(context->m_quellServiceUrl.get(), "");
}

TEST_F(FeatureTableTest, TheFirstActionListOfAnIdStaysForGood) {
  const auto list = [](const char* id, const char* phase, const char* step) {
    return std::string("<actionList id=\"") + id + "\"><actions phase=\"" + phase + "\"><a>" + step +
           "</a></actions><actions phase=\"" + phase + "\"><a>later</a></actions></actionList>";
  };
  const auto lists = [](const std::string& inner) { return "<actionLists>" + inner + "</actionLists>"; };
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.appsActions", "",
                      lists(list("L1", "install", "first") + list("L1", "install", "second"))}}));
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.appsActions", "", lists(list("L1", "install", "third"))}}));
  const auto stored = context->m_appsActions.get();
  ASSERT_EQ(stored.count("L1"), 1U);
  EXPECT_EQ(XmlReader(stored.at("L1").at("install")).text("a"), "first");
}

TEST_F(FeatureTableTest, OptOutIsReportedUnlessTheStatusSaysOtherwise) {
  ASSERT_TRUE(apply({}));
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.yute.user.status", "OptedOut", ""}}));
  EXPECT_EQ(optOutEvents(), 2U);
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.yute.user.status", "OptedIn", ""}}));
  EXPECT_EQ(optOutEvents(), 2U);

  EXPECT_FALSE(context->parseUserContextData("not xml"));
  EXPECT_EQ(optOutEvents(), 2U);
  EXPECT_EQ(host.sent("UserContextData").back().xmlData, "not xml") << "the container UI still gets it";
}

TEST_F(FeatureTableTest, FilesAndDevicePushReachTheirComponents) {
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.files", "DISABLED", ""},
                     {"com.norvu.tamsel.orrin.v1.devicePushEnabled", "ENABLED", ""}}));
  ASSERT_EQ(count("FilesEnabled"), 1U);
  EXPECT_EQ(host.sent("FilesEnabled")[0].xmlData, "<value>false</value>");
  EXPECT_TRUE(context->m_devicePushEnabled);
  const auto posted = host.sent("HandleDevicePushNotificationStatus");
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_TRUE(posted[0].isAsync);
  EXPECT_EQ(posted[0].targetID, "ZetHearth_core");
  EXPECT_EQ(posted[0].targetInstanceID, "hearth-1");
}

TEST_F(FeatureTableTest, LookupsAnswerFromTheStoredUserContext) {
  ASSERT_TRUE(apply({{"com.norvu.yarrow.update.preview.early", "ENABLED", "5.4"},
                     {"com.norvu.yarrow.deeplink.document.urls", "ENABLED", "u"},
                     {"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""},
                     {"", "ENABLED", ""}}));
  const XmlReader yarrow(context->getFeatureEntriesByDomain("com.norvu.yarrow"));
  EXPECT_EQ(yarrow.name(), "features");
  EXPECT_EQ(yarrow.texts("feature-entry/@id"), (std::vector<std::string>{"com.norvu.yarrow.update.preview.early",
                                                                         "com.norvu.yarrow.deeplink.document.urls"}));
  EXPECT_FALSE(XmlReader(context->getFeatureEntriesByDomain("yarrow")).has("*"));
  EXPECT_EQ(XmlReader(context->getFeatureEntriesByDomain("")).nodes("feature-entry").size(), 3U);

  EXPECT_EQ(XmlReader(context->getFeatureEntryByID("com.norvu.tamsel.orrin.v1.files")).text("@state"), "ENABLED");
  EXPECT_EQ(context->getFeatureEntryByID(""), "");
  context->m_userContextXml.set("");
  EXPECT_EQ(context->getFeatureEntriesByDomain("com"), "");
}

TEST_F(FeatureTableTest, EnabledReleaseEntriesWithDataChooseTheSelfUpdateVersion) {
  const std::string offer = R"json({"version":"6.3","rules":{"osx10":"[-)"}})json";
  ASSERT_TRUE(apply({{"com.norvu.yarrow.update.preview.early", "ENABLED", offer}}));
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "6.3");
  ASSERT_TRUE(apply({{"com.norvu.yarrow.update.preview.early", "DISABLED", offer},
                     {"com.norvu.yarrow.update.previe", "ENABLED", offer},
                     {"com.norvu.yarrow.update.amberlane", "ENABLED", ""}}));
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "") << "none of these is a release entry";
}

TEST_F(FeatureTableTest, EachDetectEntryStartsItsListenerAndItsAbsenceEndsItWithItsConnection) {
  struct Row {
    const char* id;
    const char* firstPortSetting;
    LumoDetectProxyServer* listener;
    VantleClientManager::workflowID workflow;  // NO_WORKFLOW: no web-activity connection of its own
  };
  const Row rows[] = {
      {"com.norvu.tamsel.orrin.v1.lumoDetect", "detectWebFirstPort", context->getLumoDetectWebProxyServer(),
       VantleClientManager::NO_WORKFLOW},
      {"com.norvu.tamsel.orrin.v1.vantleDetect", "detectVantleFirstPort", context->getLumoDetectVantleProxyServer(),
       VantleClientManager::V1_WORKFLOW},
      {"com.norvu.tamsel.orrin.v2.vantleDetect", "detectVantleV2FirstPort", context->getLumoDetectVantleV2ProxyServer(),
       VantleClientManager::V2_WORKFLOW},
  };
  VantleClientManager& vantle = *context->getVantleClientManagerObj();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const int port = standins::freeLoopbackPort();
    sandbox.setSetting(row.firstPortSetting, port);
    ASSERT_TRUE(apply({{row.id, "DISABLED", ""}}));
    ASSERT_FALSE(row.listener->isProxyServerRunning());
    ASSERT_TRUE(apply({{row.id, "ENABLED", "<prefs/>"}}));
    EXPECT_TRUE(row.listener->isProxyServerRunning());
    EXPECT_TRUE(standins::connectLoopback(port));

    if (row.workflow != VantleClientManager::NO_WORKFLOW) vantle.connect("https://vantle.test", row.workflow, "c-1");
    const std::size_t disconnects = count("disconnect");
    ASSERT_TRUE(apply({{row.id, "DISABLED", ""}}));
    EXPECT_FALSE(row.listener->isProxyServerRunning());
    EXPECT_FALSE(standins::connectLoopback(port));
    EXPECT_EQ(count("disconnect"), disconnects + (row.workflow != VantleClientManager::NO_WORKFLOW ? 1 : 0));
    EXPECT_EQ(vantle.currentWorkflow(), VantleClientManager::NO_WORKFLOW);
  }
}

TEST_F(FeatureTableTest, HeartbeatComponentsAndPanelDataTakeTheirEntrysData) {
  const std::string heartbeat =
      "<prefs><pingInterval>20000</pingInterval><pingMissThreasholdCount>3</pingMissThreasholdCount>"
      "<maxExponentialBackoff>64</maxExponentialBackoff></prefs>";
  const std::string components =
      "<managedComponents><component><sapCode>ZQXA</sapCode></component></managedComponents>";
  standins::PersonalisationService personalisation(authority);
  personalisation.setReply(R"({"panels":["p1"],"expirationDTS":"2999-01-01T00:00:00.000+00:00"})");
  const std::string merrow = personalisation.url() + standins::PersonalisationService::kContentPath;
  const std::string server = "<serverData><serverURL>https://127.0.0.1:1/panels</serverURL></serverData>";
  PanelDataManager& panels = *context->getPanelDataManager();

  // Off, only the server panels take notice.
  panels.setServerPanelsFeatureState(true, server);
  ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.peltoProcessHeartBeat", "DISABLED", heartbeat},
                     {"com.norvu.tamsel.orrin.v1.LumoManagedComponents", "DISABLED", components},
                     {"com.norvu.tamsel.orrin.v1.PanelsMerrowData", "DISABLED", merrow},
                     {"com.norvu.tamsel.orrin.v1.ServerPanelsData", "DISABLED", server}}));
  EXPECT_EQ(context->getPeltoHandler()->pingInterval(), 15000);
  EXPECT_FALSE(context->getComponentManager().isManagedComponent("ZQXA"));
  EXPECT_EQ(panels.fetchMerrowPanelsData(true), "");
  EXPECT_FALSE(panels.getServerPanelsFeatureState());

  // On: the heartbeat is registered by the first entry and retimed by the next.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(apply({{"com.norvu.tamsel.orrin.v1.peltoProcessHeartBeat", "ENABLED", heartbeat},
                       {"com.norvu.tamsel.orrin.v1.LumoManagedComponents", "ENABLED", components},
                       {"com.norvu.tamsel.orrin.v1.PanelsMerrowData", "ENABLED", merrow},
                       {"com.norvu.tamsel.orrin.v1.ServerPanelsData", "ENABLED", server}}));
  }
  EXPECT_EQ(context->getPeltoHandler()->pingInterval(), 20000);
  EXPECT_EQ(context->getPeltoHandler()->pingMissThreshold(), 3);
  EXPECT_TRUE(context->getComponentManager().isManagedComponent("ZQXA"));
  EXPECT_NE(panels.fetchMerrowPanelsData(true).find("\"p1\""), std::string::npos);
  EXPECT_EQ(personalisation.requests().size(), 1U) << "from the entry's own address";
  EXPECT_TRUE(panels.getServerPanelsFeatureState());
}

}  // namespace
