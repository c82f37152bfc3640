#include <filesystem>
#include <memory>

#include "os/FileContents.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlText.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

namespace fs = std::filesystem;
using TamselUtils::XMLNodeHandle;
using TamselUtils::XMLNodeListHandle;
using TamselUtils::XMLParser;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

class XMLParserTest : public RootTest {
protected:
  bool logged(int level, const std::string& text) const {
    for (const auto& line : log.lines()) {
      if (line.level == level && line.text == text && line.component == "XMLParser") return true;
    }
    return false;
  }
};

TEST_F(XMLParserTest, ADocumentIsBuiltQueriedWrittenAndReadBackIntact) {
  const std::string value = "Fish & \"chips\" it's <Grüße 日本>";
  XMLParser built;
  ASSERT_TRUE(built.initWithXMLString("<apps/>"));
  XMLNodeHandle root = nullptr;
  ASSERT_TRUE(built.getRootNode(&root));
  XMLNodeHandle app = nullptr;
  ASSERT_TRUE(built.addChildToNode("app", "", root, &app));
  ASSERT_TRUE(built.addAttributeToNode(app, "name", value));
  ASSERT_TRUE(built.addChildToNode("title", value, app));
  ASSERT_TRUE(built.addMapToNode(app, {{"b", "2 & 3"}, {"a", "1"}}));

  std::string xml;
  ASSERT_TRUE(built.getXMLString(xml));
  const std::string path = sandbox.path("apps.xml");
  ASSERT_TRUE(built.writeXMLToFilePathInUTF8(path, false));

  XMLParser fromText;
  XMLParser fromFile;
  ASSERT_TRUE(fromText.initWithXMLString(xml));
  ASSERT_TRUE(fromFile.initWithXMLPath(path));
  for (const XMLParser* read : {&fromText, &fromFile}) {
    std::string found;
    EXPECT_TRUE(read->stringValueForXQuery("//app[@name=" + xpathLiteral(value) + "]/title", found));
    EXPECT_EQ(found, value);
    EXPECT_TRUE(read->stringValueForXQuery("/apps/app/@name", found));
    EXPECT_EQ(found, value);
    std::vector<std::string> children;
    EXPECT_TRUE(read->stringValueListForXQuery("/apps/app/*", children));
    EXPECT_THAT(children, ElementsAre(value, "1", "2 & 3"));
  }
  // Nested elements stand on lines of their own, and so does each node beside the root.
  EXPECT_THAT(xml, testing::StartsWith("<apps>\n  <app"));
  EXPECT_THAT(xml, HasSubstr("\n    <a>1</a>\n"));
  XMLParser withProlog;
  ASSERT_TRUE(withProlog.initWithXMLString("<!-- before --><?step one?><apps/><!-- after -->"));
  ASSERT_TRUE(withProlog.getXMLString(xml));
  EXPECT_EQ(xml, "<!-- before -->\n<?step one?>\n<apps/>\n<!-- after -->");
}

TEST_F(XMLParserTest, ANodeMovedToAnotherParserOutlivesTheFirst) {
  XMLParser host;
  ASSERT_TRUE(host.initWithXMLString("<init><panels/></init>"));
  XMLNodeHandle moved = nullptr;
  {
    auto source = std::make_unique<XMLParser>();
    ASSERT_TRUE(source->initWithXMLString("<doc><panel id='7'><name>Ünïcode &amp; co</name></panel><rest/></doc>"));
    moved = source->getNodeForXQuery("//panel");
    ASSERT_TRUE(host.addChildToNode(moved, host.getNodeForXQuery("/init/panels")));
    std::string remaining;
    ASSERT_TRUE(source->getXMLString(remaining));
    EXPECT_THAT(remaining, Not(HasSubstr("panel")));

    XMLNodeHandle built = nullptr;
    ASSERT_TRUE(source->createNodeWithNameAndValue("built", "x", &built));
    ASSERT_TRUE(host.addChildToNode(built, host.getNodeForXQuery("/init")));
  }
  std::string xml;
  ASSERT_TRUE(host.getXMLString(xml));
  EXPECT_THAT(xml, SameXml("<init><panels><panel id='7'><name>Ünïcode &amp; co</name></panel></panels>"
                           "<built>x</built></init>"));
  std::string name;
  EXPECT_TRUE(host.stringValueForXQuery("/init/panels/panel[@id='7']/name", name));
  EXPECT_EQ(name, "Ünïcode & co");
  EXPECT_TRUE(host.getNodeTag(moved, name));
  EXPECT_EQ(name, "panel");
  EXPECT_TRUE(host.deleteNode(moved));
  EXPECT_TRUE(host.getXMLStringOfNode(moved, xml));
  EXPECT_THAT(xml, HasSubstr("<name>"));
}

TEST_F(XMLParserTest, HostileDocumentsFailOrStayInertAndReadNoFile) {
  const std::string secret = sandbox.writeFile("secret", "TOPSECRET");
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "<a>";
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY l0 'lol'>";
  for (int i = 1; i < 12; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><l>&l11;</l>";

  for (const std::string& hostile : {
           std::string("<a><b></a>"),
           std::string("<x:a/>"),
           std::string("<a>") + std::string("\x01", 1) + "</a>",
           deep,
           laughs,
           "<!DOCTYPE a [<!ENTITY s SYSTEM 'file://" + secret + "'>]><a>&s;</a>",
           "<!DOCTYPE a [<!ENTITY % p SYSTEM 'file://" + secret + "'> %p;]><a/>",
           "<!DOCTYPE a SYSTEM '" + secret + "'><a>&s;</a>",
           std::string("<!DOCTYPE a SYSTEM 'http://127.0.0.1:9/x.dtd'><a/>"),
           "<a xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + secret + "' parse='text'/></a>",
       }) {
    XMLParser parser;
    std::string xml;
    if (parser.initWithXMLString(hostile)) {
      ASSERT_TRUE(parser.getXMLString(xml));
      EXPECT_THAT(xml, Not(HasSubstr("TOPSECRET")));
      EXPECT_THAT(xml, Not(HasSubstr("lollollol")));
    }
    const std::string file = sandbox.writeFile("hostile.xml", hostile);
    XMLParser fromFile;
    if (fromFile.initWithXMLPath(file)) {
      ASSERT_TRUE(fromFile.getXMLString(xml));
      EXPECT_THAT(xml, Not(HasSubstr("TOPSECRET")));
    }
  }
  for (const std::string& refused : {std::string("<a><b></a>"), std::string("<x:a/>"), laughs, deep + "</a>"}) {
    XMLParser parser;
    EXPECT_FALSE(parser.initWithXMLString(refused)) << refused.substr(0, 40);
  }
}

TEST_F(XMLParserTest, ASecondLoadIsRefusedAndTheFirstDocumentStays) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<first/>"));
  EXPECT_FALSE(parser.initWithXMLString("<second/>"));
  EXPECT_TRUE(logged(40, "Error Description : XML is already initialized, tring to initilize again."));
  EXPECT_FALSE(parser.initWithXMLPath(sandbox.writeFile("x.xml", "<second/>")));
  EXPECT_TRUE(logged(40, "Error Description : XML is already initialized, trying to initilize again."));
  EXPECT_TRUE(parser.nodeExistsXQuery("/first"));

  XMLParser missing;
  EXPECT_FALSE(missing.initWithXMLPath(sandbox.path("missing.xml")));
  EXPECT_TRUE(logged(40, "ERROR invalid xml file path. Could not read data from path " + sandbox.path("missing.xml")));
  EXPECT_FALSE(missing.initWithXMLString("<a>"));
  EXPECT_FALSE(missing.isInitialized());
}

TEST_F(XMLParserTest, QueriesThatMatchNothing) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r xmlns='urn:default'><v>1</v><v>2</v><v>3</v></r>"));
  log.clear();
  int count = 9;
  EXPECT_EQ(parser.getNodeListForXQuery("//missing", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.lines().empty());

  std::string value = "kept";
  EXPECT_FALSE(parser.stringValueForXQuery("//missing", value));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(logged(20, "Node count < 0 in stringValueForXQuery for query - //missing"));
  EXPECT_FALSE(parser.nodeExistsXQuery("//missing"));

  std::vector<std::string> values = {"a", "b"};
  count = 9;
  EXPECT_TRUE(parser.stringValueListForXQuery("//missing", values, &count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(parser.stringValueListForXQuery("/r/v", values, &count));
  EXPECT_THAT(values, ElementsAre("a", "b", "1", "2", "3"));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(parser.stringValueListForXQuery("//v[", values, &count));
  EXPECT_EQ(values.size(), 5u);
  EXPECT_EQ(count, 3);

  XMLNodeListHandle list = parser.getNodeListForXQuery("/r/v", count);
  EXPECT_EQ(count, 3);
  for (const int index : {-1, 3}) {
    EXPECT_EQ(parser.getNodeAtIndexFromNodeList(list, index), nullptr);
    EXPECT_TRUE(logged(20, "Error in getNodeAtIndexFromNodeList, invalid index - " + std::to_string(index) + " "));
  }
  EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(list, 2, value));
  EXPECT_EQ(value, "3");

  XMLParser empty;
  EXPECT_FALSE(empty.nodeExistsXQuery("/r"));
  EXPECT_TRUE(logged(20, "XML Not initialized"));
  EXPECT_TRUE(logged(20, "Error in nodeExistsXQuery for query - /r"));
}

TEST_F(XMLParserTest, NodesReadAsMapsChildrenAndMarkup) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><m><a>1</a> text <a>2</a><b/></m><x>7</x><c><!--note--><d>e</d></c><o><!--only--></o><t>text</t></r>"));
  EXPECT_THAT(parser.getMapFromNode(parser.getNodeForXQuery("/r/m")), ElementsAre(Pair("a", "1"), Pair("b", "")));
  EXPECT_THAT(parser.getMapOfNode(parser.getNodeForXQuery("/r/x")), ElementsAre(Pair("x", "7")));
  EXPECT_TRUE(parser.getMapOfNode(parser.getNodeForXQuery("/r/t/text()")).empty());

  std::string xml;
  EXPECT_TRUE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/c"), xml));
  EXPECT_EQ(xml, "<d>e</d>");
  EXPECT_TRUE(parser.getNodeFirstChildString(parser.getNodeForXQuery("/r/c"), xml));
  EXPECT_EQ(xml, "<!--note-->");
  log.clear();
  EXPECT_FALSE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/o"), xml));
  EXPECT_TRUE(log.lines().empty());

  int count = 9;
  EXPECT_EQ(parser.getChildrenNodeList(parser.getNodeForXQuery("/r/m"), nullptr), nullptr);
  XMLNodeListHandle children = parser.getChildrenNodeList(parser.getNodeForXQuery("/r/m"), &count);
  EXPECT_EQ(count, 4);  // the text between the elements too
  EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(children, 1, xml));
  EXPECT_EQ(xml, " text ");
  EXPECT_NE(parser.getChildrenNodeList(parser.getNodeForXQuery("/r/m/b"), &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(parser.getChildrenNodeList(nullptr, &count), nullptr);
}

TEST_F(XMLParserTest, ChangesReplaceMoveAndRemoveNodes) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r a='1'><e>old<k/></e></r>"));
  EXPECT_FALSE(parser.setValueForXQuery("", "x"));
  EXPECT_TRUE(logged(40, "setValueForXQuery...invalid arguments"));
  EXPECT_FALSE(parser.setValueForXQuery("/r/none", "x"));
  EXPECT_TRUE(logged(40, "setValueForXQuery...no node for XQuery"));
  EXPECT_TRUE(parser.setValueForXQuery("/r/e", "new & <new>"));
  EXPECT_TRUE(parser.setValueForXQuery("/r/@a", "2 \"two\""));
  std::string xml;
  ASSERT_TRUE(parser.getXMLString(xml));
  EXPECT_THAT(xml, SameXml("<r a='2 &quot;two&quot;'><e>new &amp; &lt;new&gt;</e></r>"));

  XMLNodeHandle root = parser.getNodeForXQuery("/r");
  EXPECT_FALSE(parser.addMapToNode(root, {}));
  EXPECT_TRUE(parser.deleteNode(nullptr));
  EXPECT_TRUE(parser.deleteNode(parser.getNodeForXQuery("/r/e")));
  EXPECT_FALSE(parser.addChildToNode("bad name", "x", root));
  EXPECT_FALSE(parser.addChildToNode(nullptr, root));
  EXPECT_TRUE(logged(20, "Error in addChildToNode, newNode or node is null!"));
  ASSERT_TRUE(parser.getXMLString(xml));
  EXPECT_THAT(xml, SameXml("<r a='2 &quot;two&quot;'/>"));
}

TEST_F(XMLParserTest, FilesAreWrittenAsUtf8AndNeverBelowALinkedFolder) {
  XMLParser latin;
  ASSERT_TRUE(latin.initWithXMLPath(sandbox.writeFile("latin.xml",
                                                      "<?xml version='1.0' encoding='ISO-8859-1'?><r>Gr\xFC\xDF"
                                                      "e</r>")));
  const std::string written = sandbox.path("written.xml");
  ASSERT_TRUE(latin.writeXMLToFilePathInUTF8(written, false));
  EXPECT_THAT(os::readFile(written).value_or(""), HasSubstr("<r>Gr\xC3\xBC\xC3\x9F"
                                                            "e</r>"));

  fs::create_directories(sandbox.path("real"));
  fs::create_directory_symlink(sandbox.path("real"), sandbox.path("linked"));
  EXPECT_FALSE(latin.writeXMLToFilePathInUTF8(sandbox.path("linked/out.xml"), false));
  EXPECT_FALSE(fs::exists(sandbox.path("real/out.xml")));
  EXPECT_TRUE(latin.writeXMLToFilePathInUTF8(sandbox.path("linked/out.xml"), true));
  EXPECT_TRUE(fs::exists(sandbox.path("real/out.xml")));

  // A link at the path is replaced, and its target left alone.
  const std::string target = sandbox.writeFile("target", "kept");
  fs::create_symlink(target, sandbox.path("link.xml"));
  EXPECT_TRUE(latin.writeXMLToFilePathInUTF8(sandbox.path("link.xml"), false));
  EXPECT_EQ(os::readFile(target), "kept");
  EXPECT_FALSE(fs::is_symlink(sandbox.path("link.xml")));

  XMLParser empty;
  EXPECT_FALSE(empty.writeXMLToFilePathInUTF8(sandbox.path("none.xml"), false));
  EXPECT_FALSE(fs::exists(sandbox.path("none.xml")));
}

}  // namespace
