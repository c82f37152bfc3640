/*
 * Checks how one deep-link request becomes workflow data, whether it comes as a URL, as XML, as a
 * campaign key with its fields, or as a JSON answer that holds cards. The tests compare what the
 * call leaves behind: a type number, an identifier and two parameter maps. The identifier joins
 * name:value pairs with {|}, and parameters named context or context_something are kept out of it
 * and stand in the analytics map. Everything runs on strings in memory, with no manager started
 * and no service asked.
 */
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "tests/support/RootTest.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class DeepLinkWorkflowDataTest : public RootTest {};

TEST_F(DeepLinkWorkflowDataTest, AURLGivesItsParametersTypeAndIdentifierAsTheyStand) {
  struct Case {
    std::string campaignKey, url;
    bool populated;
    int type;
    std::string id;
  };
  // The identifier has its own order, not the URL's: the third case gives docType before docPath,
  // yet docPath:a comes first. There the & in a&b ends the value at a, the leftover b adds
  // nothing, and the key K&2 is written as K2. Type names match by case, so Launch gives 0 and
  // false but still yields an identifier.
  for (const Case& each : {
           Case{"", "x://open?workflow=launch&sapCode=ABCD&version=2.0&context_src=mail", true, 1,
                "workflow:launch{|}sapCode:ABCD{|}version:2.0"},
           Case{"K1", "x://open?workflow=launch&sapCode=ABCD&version=2.0&context_src=mail", true, 1,
                "key:K1{|}workflow:launch{|}sapCode:ABCD{|}version:2.0"},
           Case{"K&2", "x://o?workflow=openDoc&docType=download&docPath=a&b", true, 4,
                "key:K2{|}workflow:openDoc{|}docPath:a{|}docType:download"},
           Case{"", "x://o?a=&=b&workflow=panel", true, 2, "workflow:panel"},
           Case{"", "x://o?workflow=routeToPath&path=%2Fa#frag", true, 3, "workflow:routeToPath{|}path:%2Fa#frag"},
           Case{"", "x://o?workflow=Launch", false, 0, "workflow:Launch"},
           Case{"", "x://open", false, 0, "UNKNOWN"},
           Case{"", "x://open?", false, 0, "UNKNOWN"},
       }) {
    DeepLinkWorkflowData data;
    data.m_campaignKey = each.campaignKey;
    EXPECT_EQ(data.populateWorkflowDataFromURL(each.url), each.populated) << each.url;
    EXPECT_EQ(data.m_workflowType, each.type) << each.url;
    EXPECT_EQ(data.m_workflowId, each.id) << each.url;
  }
  // A context parameter stands in both maps; it is missing from the identifier alone.
  DeepLinkWorkflowData data;
  ASSERT_TRUE(data.populateWorkflowDataFromURL("x://open?workflow=launch&sapCode=ABCD&version=2.0&context_src=mail"));
  EXPECT_THAT(data.m_workflowParams, ElementsAre(Pair("context_src", "mail"), Pair("sapCode", "ABCD"),
                                                 Pair("version", "2.0"), Pair("workflow", "launch")));
  EXPECT_THAT(data.m_additionalAnalyticsParams, ElementsAre(Pair("context_src", "mail")));
  EXPECT_TRUE(log.contains("URL is empty or it is malformed: x://open"));
}

TEST_F(DeepLinkWorkflowDataTest, XmlTakesTheRootsChildrenAndFallsBackToTheAction) {
  DeepLinkWorkflowData data;
  // The root's name does not matter. Without a workflow element the action's value becomes the
  // workflow, and the action still appears as a pair of its own.
  ASSERT_TRUE(data.populateWorkflowDataFromXML("<any><action>panel</action><panelId>apps</panelId></any>"));
  EXPECT_EQ(data.m_workflowType, WORKFLOW_TYPE_SWITCH_PANEL);
  EXPECT_EQ(data.m_workflowId, "workflow:panel{|}action:panel{|}panelId:apps");

  DeepLinkWorkflowData unsupported;
  // The type is preset to 3 because a fresh object starts with 0, which would look the same as a
  // reset.
  unsupported.m_workflowType = 3;
  EXPECT_FALSE(unsupported.populateWorkflowDataFromXML("<d><workflow>Launch</workflow></d>"));
  EXPECT_EQ(unsupported.m_workflowType, 3) << "an unsupported type keeps the one before";
  EXPECT_EQ(unsupported.m_workflowId, "workflow:Launch");
  EXPECT_FALSE(DeepLinkWorkflowData().populateWorkflowDataFromXML("<d><workflow>"));
}

TEST_F(DeepLinkWorkflowDataTest, ACampaignKeyKeepsOnlyContextFieldsAndWaitsForItsParameters) {
  DeepLinkWorkflowData data;
  std::map<std::string, std::string> fields{{"context_a", "x"}, {"other", "y"}, {"context", "z"}};
  // Without parameters the identifier is the bare key, not key:K1. The name context alone counts
  // as a context field too, while other is dropped.
  EXPECT_TRUE(data.populateWorkflowDataForCampaignKey("K1", fields));
  EXPECT_EQ(data.m_workflowId, "K1");
  EXPECT_EQ(data.m_workflowType, WORKFLOW_TYPE_NONE);
  EXPECT_THAT(data.m_workflowParams, IsEmpty());
  EXPECT_THAT(data.m_additionalAnalyticsParams, ElementsAre(Pair("context", "z"), Pair("context_a", "x")));
}

// The surface, container id and index are pasted in as raw JSON, so a caller can pass a wrong
// type: "1" in quotes is text, 1 is a number. The first cardControl entry has an object as its
// surfaceId and must be passed over to reach the second.
std::string campaignResponse(const std::string& surface, const std::string& containerId, const std::string& index,
                             int cards = 1) {
  std::string list;
  for (int card = 0; card < cards; ++card) {
    list += std::string(card ? "," : "") + R"({"contentURL":"x://o?workflow=panel&panelId=apps&context_x=url"})";
  }
  return R"({"cardControl":[{"surfaceId":{"a":1}},{"surfaceId":)" + surface + R"(,"containers":[{"containerId":)" +
         containerId + R"(,"index":)" + index +
         R"(,"containerAnalyticsParams":{"shared":"container","onlyContainer":7,"nested":{"a":1},"context_x":"c"}}],)"
         R"("cardControlAnalyticsParams":{"shared":"campaign","empty":""}}],"cards":[)" +
         list + "]}";
}

TEST_F(DeepLinkWorkflowDataTest, ThePersonalisationAnswerSelectsTheCardOfThisSurface) {
  struct Case {
    std::string response;
    bool populated, valid;
  };
  // The two results are independent: in these cases valid turns false only for another surface,
  // while an answer that cannot be used gives false with valid true. With one card, index 1 is
  // just past the end.
  for (const Case& each : {
           Case{campaignResponse(R"("OrrinExternal")", R"("1")", "0"), true, true},
           Case{campaignResponse(R"("Elsewhere")", R"("1")", "0"), false, false},
           Case{campaignResponse(R"("OrrinExternal")", "1", "0"), false, true},
           Case{campaignResponse(R"("OrrinExternal")", R"("1")", "1"), false, true},
           Case{campaignResponse(R"("OrrinExternal")", R"("1")", "-1"), false, true},
           Case{campaignResponse(R"("OrrinExternal")", R"("1")", R"("0")"), false, true},
           Case{R"({"cardControl":{},"cards":[]})", false, true},
           Case{"not json", false, true},
       }) {
    DeepLinkWorkflowData data;
    bool valid = false;
    EXPECT_EQ(data.populateWorkflowDataFromMerrowResponse(each.response, valid), each.populated) << each.response;
    EXPECT_EQ(valid, each.valid) << each.response;
  }
  EXPECT_TRUE(log.contains("campaignCardIndex:1 is not found in cardsList with size:1"));

  DeepLinkWorkflowData data;
  data.m_campaignKey = "K1";
  bool valid = false;
  ASSERT_TRUE(
      data.populateWorkflowDataFromMerrowResponse(campaignResponse(R"("OrrinExternal")", R"("1")", "0"), valid));
  EXPECT_EQ(data.m_workflowType, WORKFLOW_TYPE_SWITCH_PANEL);
  EXPECT_EQ(data.m_workflowId, "key:K1{|}workflow:panel{|}panelId:apps");
  // The card's URL wins over the container for context_x, and the campaign wins over the container
  // for shared. The number 7 becomes text, and the nested object and the empty value are dropped.
  EXPECT_THAT(data.m_additionalAnalyticsParams,
              ElementsAre(Pair("context_x", "url"), Pair("onlyContainer", "7"), Pair("shared", "campaign")));
}

TEST_F(DeepLinkWorkflowDataTest, EachErrorHasItsCodeText) {
  // 12 and -1 get the same text as 7.
  for (const auto& [type, text] : {std::pair{0, "none"},
                                   {2, "userCancelled"},
                                   {4, "notApplicable"},
                                   {7, "executionFailed"},
                                   {8, "appsPanelHidden"},
                                   {11, "docDownloadFailed"},
                                   {12, "executionFailed"},
                                   {-1, "executionFailed"}}) {
    EXPECT_EQ(deepLinkErrorCodeText(type), text) << type;
  }
}

TEST_F(DeepLinkWorkflowDataTest, ACopyCarriesTheCancelFlag) {
  DeepLinkWorkflowData data;
  data.m_isCancelled = true;
  data.m_workflowParams["a"] = "b";
  const DeepLinkWorkflowData copy = data;
  EXPECT_TRUE(copy.m_isCancelled);
  EXPECT_EQ(copy.getWorkflowParam("a"), "b");
  // Asking for an absent name works on a const copy and gives an empty string.
  EXPECT_EQ(copy.getWorkflowParam("missing"), "");
}

}  // namespace
