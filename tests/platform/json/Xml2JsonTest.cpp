#include <gtest/gtest.h>

#include "platform/json/Xml2Json.h"

namespace {

TEST(Xml2JsonTest, ConvertsByTheFixedMapping) {
  for (const auto& [xml, json] : {
           std::pair<std::string, std::string>{"<a x='1'><b>t</b><b>u</b><c/></a>",
                                               R"({"a":{"@x":"1","b":["t","u"],"c":null}})"},
           // A repeated name moves to the end, and the last member takes its place.
           {"<a><b>1</b><c>2</c><b>3</b></a>", R"({"a":{"c":"2","b":["1","3"]}})"},
           {"<a><b>1</b><c>2</c><d/><b>3</b><b>4</b></a>", R"({"a":{"d":null,"c":"2","b":["1","3","4"]}})"},
           {"<a>hi<b/>there</a>", R"({"a":{"b":null,"#text":["hi","there"]}})"},
           {"<a>text</a>", R"({"a":"text"})"},
           {"<a><![CDATA[x<y]]></a>", R"({"a":{"#text":"x<y"}})"},
           {"<a y='2' x='1'>t</a>", R"({"a":{"#text":"t","@y":"2","@x":"1"}})"},
           {"<a x='1'><b/></a>", R"({"a":{"@x":"1","b":null}})"},
           {"<a x='1'/>", R"({"a":{"@x":"1"}})"},
           {"<n>26</n>", R"({"n":"26"})"},
           {"<n>a &amp; b &lt; &#x41;</n>", R"({"n":"a & b < A"})"},
           {"<?xml version='1.0'?><!-- note --><r>  <v> x </v>\n</r>", R"({"r":{"v":" x "}})"},
           {"\xEF\xBB\xBF<r q='\"'>\xC3\xBC</r>", R"({"r":{"#text":"ü","@q":"\""}})"},
           {"<r/><s/>", R"({"r":null,"s":null})"},
           {"", "{}"},
       }) {
    EXPECT_EQ(xml2json(xml.c_str()), json) << xml;
  }
  EXPECT_EQ(xml2json(nullptr), "{}");
  EXPECT_EQ(xml2json("<a></b>"), R"({"a":null})");  // closing names are not checked
}

TEST(Xml2JsonTest, TextThatIsNotXmlGivesNothing) {
  for (const char* bad : {"<a>", "text", "<a/>text", "<a>&#xFFFFFFFF;</a>", "<a b='1></a>"}) {
    EXPECT_EQ(xml2json(bad), "") << bad;
  }
}

TEST(Xml2JsonTest, LeavesTheCallersTextAlone) {
  const std::string xml = "<a>x &amp; y</a>";
  EXPECT_EQ(xml2json(xml.c_str()), R"({"a":"x & y"})");
  EXPECT_EQ(xml, "<a>x &amp; y</a>");
}

}  // namespace
