#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "platform/xml/XmlText.h"
#include "tests/support/XmlMatchers.h"

namespace {

TEST(XmlBuilderTest, AnyValueReadsBackIntactAndCanBeQueriedFor) {
  for (const std::string value :
       {"", "a & b", "</v><x/>", "it's \"so\"", "'] | //*['", "]]>]]>", "Grüße 日本", "a\tb\nc"}) {
    SCOPED_TRACE(value);
    XmlBuilder built("data");
    built.attribute("a", value).add("v", "other").add("v", value).add(XmlBuilder("c").addCData(value));
    for (const std::string& xml : {built.str(), built.pretty()}) {
      const XmlReader read(xml);
      EXPECT_EQ(read.find("@a"), value);
      EXPECT_EQ(read.find("/data/c"), value);
      EXPECT_THAT(read.texts("//v[.=" + xpathLiteral(value) + "]"), testing::ElementsAre(value));
    }
  }
}

TEST(XmlBuilderTest, BadNamesAndBytesCannotBreakTheDocument) {
  const std::string xml = XmlBuilder("data")
                              .attribute("a b", 1)
                              .addAll({{"", "1"}, {"1st", "2"}, {"x><y", "3"}, {"ok", std::string("a\0\x01\xff", 4)}})
                              .add("n", -7)
                              .str();
  EXPECT_THAT(xml, SameXml("<data>\n  <ok>a\uFFFD\uFFFD\uFFFD</ok>\n  <n>-7</n>\n</data>"));
}

TEST(XmlReaderTest, QueriesStartAtTheNodeAndAbsentNodesAnswerNothing) {
  const XmlReader read("<apps xmlns='urn:x'><app id='1'><v>a</v></app><app id='2'><v>b</v>&lt;<v>c</v></app></apps>");
  const XmlNode second = read.nodes("//apps/app").at(1);
  EXPECT_EQ(second.text("@id"), "2");
  EXPECT_THAT(second.childTexts(), testing::ElementsAre(testing::Pair("v", "b")));
  EXPECT_EQ(second.innerXml(), "<v>b</v>&lt;<v>c</v>");
  EXPECT_EQ(read.node("missing").node("v").find("."), std::nullopt);

  const XmlReader broken("<apps>");
  std::string value = "kept";
  EXPECT_FALSE(broken);
  EXPECT_FALSE(broken.read("//apps", value));
  EXPECT_EQ(value, "kept");
}

}  // namespace
