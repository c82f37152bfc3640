#include "core/MessageObject.h"
#include "core/handlers/QuitHandlers.h"
#include "platform/xml/XmlReader.h"
#include "tests/support/RootTest.h"

namespace {

class QuitHandlersTest : public RootTest {};

TEST_F(QuitHandlersTest, TheQuitRequestKeepsThePayloadFirstAndNamesTheSender) {
  struct Row {
    const char* payload;
    bool force;
    const char* root;
    const char* firstForceQuit;  // "" for none
    int forceQuits;
  };
  for (const Row& row :
       {Row{"<request><sendQuitAnalytics>true</sendQuitAnalytics></request>", false, "request", "", 0},
        Row{"<r><forceQuit>true</forceQuit></r>", false, "r", "true", 1},
        Row{"<r><forceQuit>false</forceQuit></r>", true, "r", "false", 2},
        Row{"not xml", true, "CommandLineArguments", "true", 1}, Row{"", false, "CommandLineArguments", "", 0}}) {
    MessageObject message;
    message.xmlData = row.payload;
    message.sourceID = "AppsPanel_BL";
    message.sourceVersion = "2.0";
    const XmlReader request(quitRequestXml(message, row.force));
    ASSERT_TRUE(request) << row.payload;
    EXPECT_EQ(request.name(), row.root) << row.payload;
    EXPECT_EQ(request.text("//forceQuit"), row.firstForceQuit) << row.payload;
    EXPECT_EQ(request.nodes("//forceQuit").size(), static_cast<std::size_t>(row.forceQuits)) << row.payload;
    const std::vector<XmlNode> children = request.children();
    const std::size_t senderAt = children.size() - (row.force ? 3 : 2);
    EXPECT_EQ(children[senderAt].name() + children[senderAt].text(), "sourceIDAppsPanel_BL") << row.payload;
    EXPECT_EQ(children[senderAt + 1].name() + children[senderAt + 1].text(), "sourceVersion2.0") << row.payload;
  }
}

}  // namespace
