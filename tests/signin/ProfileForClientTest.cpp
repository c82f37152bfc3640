#include "os/Clock.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "tests/signin/IdentityFixture.h"

namespace {

using Answer = standins::IdentityExtension::Answer;

class ProfileForClientTest : public IdentityTest {
protected:
  ProfileForClientTest() {
    extension->storeSignedInUser({});
    machine().changeState(SignInStateMachine::SIGNED_IN_STATE, SignInStateMachine::IDLE_SIGN_IN_WORKFLOW,
                          SignInStateMachine::TOLLAN_ERROR_NONE);
  }

  static std::string request(const std::string& requestId = "r-1") {
    return XmlBuilder("data")
        .add(XmlBuilder("clientInfo")
                 .add("clientId", "panel-client")
                 .add("clientSecret", "client-secret-5e")
                 .add("clientScope", "openid,profile"))
        .add("requestID", requestId)
        .str();
  }

  std::string ask(const std::string& payload, const std::string& sender = "AppsPanel_BL") {
    MessageObject message;
    message.message = "GetTollanProfileForClient";
    message.sourceID = sender;
    message.sourceVersion = "2.0";
    message.xmlData = payload;
    return context->getMessageHandler()->handle(message);
  }

  std::vector<FakeHost::Sent> replies() const { return host.sent("TollanProfileForClient"); }
};

TEST_F(ProfileForClientTest, TheExtensionsAnswerGoesBackToTheAskingModuleUnlogged) {
  EXPECT_EQ(ask(request()), "");
  ASSERT_TRUE(eventually([&] { return replies().size() == 1; }));
  const auto asked = extension->requests("GetTollanProfileForClient");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].isAsync);
  EXPECT_FALSE(asked[0].enableLog);
  EXPECT_EQ(asked[0].params, (std::map<std::string, std::string>{{"clientID", "panel-client"},
                                                                 {"clientScope", "openid,profile"},
                                                                 {"clientSecret", "client-secret-5e"},
                                                                 {"requestID", "r-1"},
                                                                 {"targetAppletID", "AppsPanel_BL"},
                                                                 {"targetAppletVersion", "2.0"}}));

  const FakeHost::Sent reply = replies()[0];
  EXPECT_EQ(reply.targetID, "AppsPanel_BL");
  EXPECT_EQ(reply.targetVersion, "2.0");
  EXPECT_TRUE(reply.isAsync);
  EXPECT_FALSE(reply.enableLog);
  const XmlReader result(reply.xmlData);
  EXPECT_EQ(result.name(), "TollanProfileResult");
  EXPECT_EQ(result.text("status"), "success");
  EXPECT_FALSE(result.has("retryable"));
  EXPECT_EQ(result.text("requestID"), "r-1");
  EXPECT_NE(result.text("profileData").find("client-token-for-panel-client"), std::string::npos);
  EXPECT_FALSE(logHoldsAnyOf({"client-secret-5e", "client-token-for-panel-client"}));
}

TEST_F(ProfileForClientTest, FailedAnswersSayWhetherToRetry) {
  for (const auto& [sub, retryable] : {std::pair{"503", true}, {"103", false}}) {
    host.clear();
    deliver("GetTollanProfileForClient", [&] {
      Answer failed = Answer::failure("pallotError", sub, "down");
      failed.data = {{"requestID", "r-9"}};
      failed.targetAppletID = "AppsPanel_BL";
      return failed;
    }());
    ASSERT_EQ(replies().size(), 1u) << sub;
    const XmlReader result(replies()[0].xmlData);
    EXPECT_EQ(result.text("status"), "failure") << sub;
    EXPECT_EQ(result.has("retryable"), retryable) << sub;
    EXPECT_EQ(result.text("retryable"), retryable ? "true" : "") << sub;
    EXPECT_EQ(result.text("subErrorCode"), sub);
    EXPECT_EQ(result.text("requestID"), "r-9");
  }
}

TEST_F(ProfileForClientTest, ARequestMissingAFieldOrArrivingBeforeSignInNeverReachesTheExtension) {
  for (const std::string query : {"clientId", "clientSecret", "clientScope", "requestID"}) {
    XmlReader payload(request());
    const XmlNode field = payload.node("//" + query);
    ASSERT_TRUE(field) << query;
    std::string without = request();
    const std::string element = field.xml();
    without.erase(without.find(element), element.size());
    EXPECT_EQ(ask(without), "") << query;
  }
  EXPECT_TRUE(log.contains("Inside GetTollanProfileForClient requestId field is missing"));
  EXPECT_TRUE(replies().empty());

  machine().changeState(SignInStateMachine::FETCHING_WICKET_URL, SignInStateMachine::SIGN_IN_WORKFLOW,
                        SignInStateMachine::VOID_ERROR_STATE);
  ask(request());
  ASSERT_EQ(replies().size(), 1u);
  const XmlReader refused(replies()[0].xmlData);
  EXPECT_EQ(refused.text("status"), "failure");
  for (const char* field : {"errorCode", "subErrorCode", "errorDesc"}) {
    EXPECT_EQ(refused.text(field), "stateMachineNotReady");
  }
  EXPECT_FALSE(refused.has("backoffTime"));
  EXPECT_TRUE(extension->requests("GetTollanProfileForClient").empty());
}

TEST_F(ProfileForClientTest, TheBackOffDoublesTheLockoutOfOneCallerUpToTheMaximum) {
  context->m_performExponentialBackoff = true;
  context->m_maxLockoutInSec = 4;
  // Seconds of each request, and the back-off that refuses it (0: allowed).
  const std::pair<int, int> calls[] = {{0, 0}, {1, 1}, {2, 0}, {3, 2}, {5, 0}, {9, 4}, {10, 0}};
  // The lockout counts whole seconds of the library's clock. Slowed down a thousandfold, that clock moves only by
  // the steps below, however long a step takes in real time; each request goes a tenth into its second.
  const struct RealTimeAfterwards {
    ~RealTimeAfterwards() { os::Clock::setSpeed(1); }
  } realTimeAfterwards;
  os::Clock::setSpeed(0.001);
  os::Clock::advance(std::chrono::milliseconds(1100 - os::Clock::unixMilliseconds() % 1000));
  int now = 0;
  int allowed = 0;
  for (const auto& [second, refusedWith] : calls) {
    os::Clock::advance(std::chrono::seconds(second - now));
    now = second;
    host.clear();
    ask(request());
    if (refusedWith == 0) {
      ++allowed;
      EXPECT_EQ(extension->requests("GetTollanProfileForClient").size(), static_cast<std::size_t>(allowed)) << second;
      // Its answer comes later, from the extension's thread: let it arrive before the next request is counted.
      ASSERT_TRUE(eventually([&] { return replies().size() == 1; })) << second;
      continue;
    }
    ASSERT_EQ(replies().size(), 1u) << second;
    const XmlReader refused(replies()[0].xmlData);
    EXPECT_EQ(refused.text("errorCode"), "exponentialBackoffApplied") << second;
    EXPECT_EQ(refused.text("backoffTime"), std::to_string(refusedWith)) << second;
  }
  // Another request id is another caller.
  ask(request("r-2"));
  EXPECT_EQ(extension->requests("GetTollanProfileForClient").size(), static_cast<std::size_t>(allowed + 1));
}

}  // namespace
