#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/MessageNames.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/ThreadCount.h"

using standins::HostMessage;
using standins::HostReply;

namespace {

struct Payload {
  const char* kind;
  std::string text;
};

const std::vector<Payload>& payloads() {
  static const std::vector<Payload> all{
      {"Empty", ""},
      {"NotXml", "<<this is & not <xml"},
      {"WronglyShaped",
       "<response><data><appID><appID/></appID><count>-99999999999999999999</count><url>::</url>"
       "<tabId>../../..</tabId><id/><id/></data><canQuit>maybe</canQuit></response>"},
      {"OneMiB", "<data><value>" + std::string(1 << 20, 'x') + "</value></data>"},
  };
  return all;
}

/// The names in the order sent: the table's, with the ones that end the day moved to the end, so that every other name
/// meets the state under test.
std::vector<std::string> sendingOrder() {
  std::vector<std::string> order(kMessageNames.begin(), kMessageNames.end());
  std::stable_partition(order.begin(), order.end(), [](const std::string& name) {
    return std::find(kEndingNames.begin(), kEndingNames.end(), name) == kEndingNames.end();
  });
  return order;
}

/// Signed in or not, and the payload that every name is sent with.
class MessageTableFuzzTest : public SignedInHostTest,
                             public testing::WithParamInterface<std::tuple<bool, std::size_t>> {
protected:
  MessageTableFuzzTest() {
    // Nothing that a payload names is opened on this machine.
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  /// Sends every name with the payload: each gets an allocated reply, the user stays as signed in or out as before
  /// until the names that end the day, and the library then finalises promptly and leaves no thread behind.
  void sendEverything(bool signedIn, const Payload& payload) {
    constexpr auto kSlowest = 15s;  // a bounded wait of a handler ends long before, at the test's clock speed
    bool endReached = false;
    for (const std::string& name : sendingOrder()) {
      if (std::find(kEndingNames.begin(), kEndingNames.end(), name) != kEndingNames.end() && !endReached) {
        endReached = true;
        // A token that a message declared spent is renewed meanwhile, unless a message asked for a sign-out that
        // the settings hold back: a renewal under way then answers nobody.
        EXPECT_TRUE(eventually([&] {
          return host.send(HostMessage::toLibrary("GetUserProfileXml")).text.empty() != signedIn ||
                 (signedIn && host.logged("CurrentSignInState - WAITING_SIGN_OUT_ENABLE"));
        })) << "signed in: "
            << signedIn;
      }
      const auto start = std::chrono::steady_clock::now();
      const HostReply reply = host.send(HostMessage::toLibrary(name, payload.text));
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(reply.isNull) << name;
      EXPECT_FALSE(reply.constant) << name;
      EXPECT_TRUE(reply.released) << name;
      EXPECT_NE(reply.text, "MethodNotFoundError") << name;
      EXPECT_LT(took, kSlowest) << name;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSlowest);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  const int threadsBefore = threadCount();
};

TEST_P(MessageTableFuzzTest, EveryNameAnswers) {
  const auto& [signedIn, payload] = GetParam();
  ASSERT_EQ(kMessageNames.size(), 198U);
  if (signedIn) {
    signIn();
  } else {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    ASSERT_TRUE(host.waitForMessage("EnableQuit", 20s));
  }
  sendEverything(signedIn, payloads().at(payload));
}

INSTANTIATE_TEST_SUITE_P(SignedOutAndIn, MessageTableFuzzTest,
                         testing::Combine(testing::Bool(), testing::Range<std::size_t>(0, 4)), [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "SignedIn" : "SignedOut") +
                                  payloads().at(std::get<1>(info.param)).kind;
                         });

}  // namespace
