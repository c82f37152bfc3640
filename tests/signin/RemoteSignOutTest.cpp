#include <string>
#include <vector>

#include "commandcentre/RemoteCommands.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "tests/signin/IdentityFixture.h"

namespace {

using SM = SignInStateMachine;

class RemoteSignOutTest : public IdentityTest {
protected:
  /// The names of what went to the file-sync process through the broker, and of the requests to the identity
  /// extension, in order.
  std::vector<std::string> road() const {
    std::vector<std::string> names;
    for (const auto& sent : host.sent()) {
      if (sent.targetType == "CmdCtr" && sent.message.starts_with("sync.in.")) names.push_back(sent.message);
      if (sent.message == "PALLOTW_REQUEST_MSG" && XmlReader(sent.xmlData).text("/request/api") == "SignOut") {
        names.emplace_back("SignOut");
      }
    }
    return names;
  }
  static MessageObject command(const std::string& name, const std::string& xml) {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    return message;
  }
};

// The notification service's sign-out, from its data message to the file-sync process told that the user is gone.
TEST_F(RemoteSignOutTest, ACurrentSignOutCommandRevokesTheFileSyncProcesssAuthorisation) {
  extension->storeSignedInUser({});
  profile().m_userID = extension->user().userId;
  profile().m_email = extension->user().email;
  machine().changeState(SM::SIGNED_IN_STATE, SM::IDLE_SIGN_IN_WORKFLOW, SM::TOLLAN_ERROR_NONE);
  context->m_loadWorkflowTime = 1700000000;
  os::Clock::setSpeed(20);  // the wait for the file-sync process's acknowledgement

  const std::string issuedAfterTheSignIn =
      XmlBuilder("notification")
          .add("payload", R"({"filter-info":{"additional-info":{"start-timestamp":"1700000005000"}}})")
          .str();
  EXPECT_EQ(SignOutControlCommandNotificationHandler(
                command("tessel.app.SignOutCommandNotificationData", issuedAfterTheSignIn)),
            "");
  ASSERT_TRUE(eventually([&] { return !road().empty() && road().back() == "sync.in.request.auth.revoke"; }));
  EXPECT_EQ(road(), (std::vector<std::string>{"SignOut", "sync.in.request.auth.revoke"}));
  const auto revoke = host.sent("sync.in.request.auth.revoke");
  ASSERT_EQ(revoke.size(), 1U);
  EXPECT_EQ(revoke[0].targetID, "TIDEWELL");
  EXPECT_EQ(XmlReader(revoke[0].xmlData).text("/message/type"), "sync.in.request.auth.revoke");
  ASSERT_TRUE(eventually([&] { return machine().getCurrentSignInErrorState() == SM::TOLLAN_GENERIC_ERROR_STATE; }));
}

}  // namespace
