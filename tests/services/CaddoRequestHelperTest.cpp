#include "services/CaddoRequestHelper.h"
#include "tests/support/XmlMatchers.h"

namespace {

TEST(CaddoRequestHelperTest, ObserverRequestsListEachPairBeforeTheNamespace) {
  std::string xml = "untouched";
  EXPECT_FALSE(CaddoRequestHelper::createRegisterUnregisterObserversRequest(xml, {{"a", "b"}}, ""));
  EXPECT_EQ(xml, "untouched");

  ASSERT_TRUE(CaddoRequestHelper::createRegisterUnregisterObserversRequest(xml, {{"t1", "s1"}, {"t2", "s&2"}}, "ns"));
  EXPECT_THAT(xml, SameXml("<data><observersList><type>t1</type><subtype>s1</subtype></observersList>"
                           "<observersList><type>t2</type><subtype>s&amp;2</subtype></observersList>"
                           "<namespace>ns</namespace></data>"));
  ASSERT_TRUE(CaddoRequestHelper::createRegisterUnregisterObserversRequest(xml, {}, "ns"));
  EXPECT_THAT(xml, SameXml("<data><namespace>ns</namespace></data>"));
}

TEST(CaddoRequestHelperTest, NotificationRequestsLeaveOutWhatIsEmpty) {
  std::string xml = "untouched";
  EXPECT_FALSE(CaddoRequestHelper::createGetNotificationsRequest(xml, "", "1", "", "", "", "", ""));
  EXPECT_FALSE(CaddoRequestHelper::createPostUpdateNotificationsRequest(xml, "", "t", "ns", "rc"));
  EXPECT_EQ(xml, "untouched");

  ASSERT_TRUE(CaddoRequestHelper::createGetNotificationsRequest(xml, "ns", "", "", "", "", "", ""));
  EXPECT_THAT(xml, SameXml("<data><namespace>ns</namespace></data>"));
  ASSERT_TRUE(CaddoRequestHelper::createGetNotificationsRequest(xml, "ns", "9", "rc", "ty", "st", "new", "true"));
  EXPECT_THAT(xml, SameXml("<data><timestamp>9</timestamp><type>ty</type><subtype>st</subtype><state>new</state>"
                           "<pinned>true</pinned><requestContext>rc</requestContext><namespace>ns</namespace></data>"));

  ASSERT_TRUE(CaddoRequestHelper::createPostUpdateNotificationsRequest(xml, "c", "", "", "rc"));
  EXPECT_THAT(xml, SameXml("<data><target/><content>c</content></data>"));
  ASSERT_TRUE(CaddoRequestHelper::createPostUpdateNotificationsRequest(xml, "c", "t", "ns", ""));
  EXPECT_THAT(xml, SameXml("<data><target>t</target><content>c</content>"
                           "<additionalInfo><namespace>ns</namespace></additionalInfo></data>"));
}

}  // namespace
