#include "services/ClientAppDescriptor.h"
#include "services/IngestEvent.h"
#include "services/SolkEvent.h"
#include "tests/support/XmlMatchers.h"

namespace {

using Analytics::SolkEvent;

TEST(AnalyticsRecordsTest, AnEventIsWrittenInItsEventFormThenItsIngestForm) {
  SolkEvent event;
  event.eventCode = "A & B";
  event.eventSubCode = "NULL_SUB_CODE";
  event.userGuid = "u";
  event.addEventAttribute("x", "<1>");
  event.addEventAttribute("Product_ID", "");

  std::string form;
  ASSERT_TRUE(event.toXMLString(form));
  EXPECT_THAT(form, SameXml(R"(<event><eventCode>A &amp; B</eventCode><eventSubCode>NULL_SUB_CODE</eventSubCode>
      <userGuid>u</userGuid><eventParamData><eventParam name="x">&lt;1&gt;</eventParam>
      <eventParam name="Product_ID"></eventParam></eventParamData></event>)"));

  ASSERT_TRUE(event.toIngestXMLString(form));
  EXPECT_THAT(form, SameXml(R"(<event><eventParamData>
      <eventParam name="yarrow.x">&lt;1&gt;</eventParam><eventParam name="yarrow.Product_ID"></eventParam>
      <eventParam name="yarrow.event_code">A &amp; B</eventParam>
      <eventParam name="yarrow.event_subcode">NULL_SUB_CODE</eventParam>
      <eventParam name="yarrow.userGuid">u</eventParam>
      <eventParam name="event.workflow">Debug</eventParam><eventParam name="event.subtype">log</eventParam>
      <eventParam name="event.subcategory">Yarrow</eventParam><eventParam name="event.type">debug</eventParam>
      </eventParamData></event>)"));
}

TEST(AnalyticsRecordsTest, OptionalCodesAppearOnlyWhenSetAndCallerIngestParamsReplaceTheDefaults) {
  SolkEvent event;  // an empty event code is still written
  event.eventReqActionCode = "r";
  event.userTID = "t";
  event.blob = "b";
  for (const char* name : {"w", "s", "c", "y"}) event.addIngestAttribute(name, "v");
  EXPECT_FALSE(event.addEventAttribute(nullptr, "v"));
  EXPECT_FALSE(event.addIngestAttribute("n", nullptr));

  std::string form;
  ASSERT_TRUE(event.toXMLString(form));
  EXPECT_THAT(form, SameXml("<event><eventCode/><eventReqActionCode>r</eventReqActionCode><userTID>t</userTID>"
                            "<blob>b</blob><eventParamData/></event>"));
  ASSERT_TRUE(event.toIngestXMLString(form));
  EXPECT_THAT(form, SameXml(R"(<event><eventParamData><eventParam name="yarrow.event_code"/>
      <eventParam name="yarrow.eventReqActionCode">r</eventParam><eventParam name="yarrow.userTID">t</eventParam>
      <eventParam name="yarrow.blob">b</eventParam><eventParam name="w">v</eventParam>
      <eventParam name="s">v</eventParam><eventParam name="c">v</eventParam><eventParam name="y">v</eventParam>
      </eventParamData></event>)"));
}

TEST(AnalyticsRecordsTest, IngestOnlyEventsAndDescriptorsKeepTheirNames) {
  Analytics::IngestEvent ingest;
  ingest.addEventAttribute("event.type", "info");
  std::string form;
  ASSERT_TRUE(ingest.toXMLString(form));
  EXPECT_THAT(form, SameXml(R"(<event><eventParamData><eventParam name="event.type">info</eventParam>
      </eventParamData></event>)"));
  ingest.projectName = "debug";
  ASSERT_TRUE(ingest.toXMLString(form));
  EXPECT_THAT(form, XmlAt("/event/*[1][self::projectName]", testing::Eq("debug")));

  const Analytics::ClientAppDescriptor descriptor{"app", "", "p"};
  ASSERT_TRUE(descriptor.toXMLString(form));
  EXPECT_THAT(form, SameXml("<ClientAppDescriptor><clientAppName>app</clientAppName><clientAppVersion/>"
                            "<solkPrefix>p</solkPrefix></ClientAppDescriptor>"));
}

}  // namespace
