#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/ThreadCount.h"

using standins::HostMessage;
using standins::HostReply;

namespace {

// Every name of the message table, in its order.
constexpr std::array kMessageNames = std::to_array<const char*>({
#include "MessageNames.inc"
});

// These end the day, signing out or quitting: they go last, so that every other name meets the state under test.
constexpr std::array kEndingNames = std::to_array<const char*>({
    "SignOut",
    "tessel.app.SignOutCommand",
    "tessel.app.SignOutCommandNotificationData",
    "sync.out.response.auth.revoke",
    "RelaunchConfirmationDone",
    "OnUpdateConfirmation",
    "OnUpdateConfirmationCancel",
    "ApplyStageRedirection",
    "RevertStageRedirection",
    "UIQuitWorkflow",
    "Quit",
    "ForceQuit",
});

struct Payload {
  const char* kind;
  std::string text;
};

std::vector<Payload> payloads() {
  return {
      {"empty", ""},
      {"not XML", "<<this is & not <xml"},
      {"wrongly shaped",
       "<response><data><appID><appID/></appID><count>-99999999999999999999</count><url>::</url>"
       "<tabId>../../..</tabId><id/><id/></data><canQuit>maybe</canQuit></response>"},
      {"1 MiB", "<data><value>" + std::string(1 << 20, 'x') + "</value></data>"},
  };
}

/// The names in the order sent: the table's, with the ones that end the day moved to the end.
std::vector<std::string> sendingOrder() {
  std::vector<std::string> order(kMessageNames.begin(), kMessageNames.end());
  std::stable_partition(order.begin(), order.end(), [](const std::string& name) {
    return std::find(kEndingNames.begin(), kEndingNames.end(), name) == kEndingNames.end();
  });
  return order;
}

class MessageTableFuzzTest : public SignedInHostTest {
protected:
  MessageTableFuzzTest() {
    // Nothing that a payload names is opened on this machine.
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  /// Sends every name with every payload: each gets an allocated reply, the user stays as signed in or out as
  /// before until the names that end the day, and the library then finalises promptly and leaves no thread behind.
  void sendEverything(bool signedIn) {
    constexpr auto kSlowest = 15s;  // a bounded wait of a handler ends long before, at the test's clock speed
    bool endReached = false;
    for (const std::string& name : sendingOrder()) {
      if (std::find(kEndingNames.begin(), kEndingNames.end(), name) != kEndingNames.end() && !endReached) {
        endReached = true;
        // A token that a message declared spent is renewed meanwhile.
        EXPECT_TRUE(eventually([&] {
          return host.send(HostMessage::toLibrary("GetUserProfileXml")).text.empty() != signedIn;
        })) << "signed in: "
            << signedIn;
      }
      for (const Payload& payload : payloads()) {
        const auto start = std::chrono::steady_clock::now();
        const HostReply reply = host.send(HostMessage::toLibrary(name, payload.text));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(reply.isNull) << name << " with a payload " << payload.kind;
        EXPECT_FALSE(reply.constant) << name << " with a payload " << payload.kind;
        EXPECT_TRUE(reply.released) << name << " with a payload " << payload.kind;
        EXPECT_NE(reply.text, "MethodNotFoundError") << name;
        EXPECT_LT(took, kSlowest) << name << " with a payload " << payload.kind;
      }
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSlowest);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  const int threadsBefore = threadCount();
};

TEST_F(MessageTableFuzzTest, SignedOutEveryNameAnswersEveryPayload) {
  ASSERT_EQ(kMessageNames.size(), 198U);
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("EnableQuit", 20s));
  sendEverything(false);
}

TEST_F(MessageTableFuzzTest, SignedInEveryNameAnswersEveryPayload) {
  signIn();
  sendEverything(true);
}

}  // namespace
