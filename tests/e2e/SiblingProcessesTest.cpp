#include <signal.h>

#include <string>

#include "os/FileContents.h"
#include "platform/process/ProcessUtils.h"
#include "standins/host/Broker.h"
#include "standins/host/Host.h"
#include "standins/host/SiblingLink.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;

namespace {

/// The library and its broker, with the file-sync process's stand-in installed under the root and linked to the
/// broker.
class SiblingProcessesTest : public RootTest {
protected:
  SiblingProcessesTest() {
    tidewell = sandbox.install("Tidewell", "Applications/Utilities/Norvu/Tidewell/Tidewell");
    EXPECT_EQ(host.initialize(), 0);
  }
  ~SiblingProcessesTest() override { host.finalize(); }

  void start() const {
    unsigned long error = 0;
    unsigned long exit = 0;
    ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(tidewell, {}, error, false, exit, false, 0));
  }
  /// A message of the library to the process, as the broker takes it.
  void toProcess(const std::string& name) {
    HostMessage message;
    message.targetType = "CmdCtr";
    message.targetID = "TIDEWELL";
    message.sourceID = Host::kLibraryApplet;
    message.message = name;
    message.xmlData = "<request><type>" + name + "</type><requestid>R-1</requestid></request>";
    host.broker().answer(message);
  }
  bool deliveredToLibrary(const std::string& name) {
    return eventually([&] {
      for (const auto& delivery : host.broker().deliveredToLibrary()) {
        if (delivery.message.message == name && delivery.message.sourceID == "TIDEWELL") return true;
      }
      return false;
    });
  }
  bool received(const std::string& name) const {
    return eventually(
        [&] { return os::readFile(tidewell + ".received").value_or("").find(name) != std::string::npos; });
  }
  static bool running() { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount("Tidewell", false) > 0; }

  Host host;
  std::string tidewell;
  standins::SiblingLink link{host.broker(), sandbox.root()};
};

TEST_F(SiblingProcessesTest, TheFileSyncStandInReportsItsStartUpAnswersPingsAndQuitsWhenAsked) {
  start();
  ASSERT_TRUE(deliveredToLibrary("sync.out.broadcast.app.startedup"));
  ASSERT_TRUE(host.waitForMessage("tidewellLaunched"));
  EXPECT_TRUE(received("any.moriv.app.StartedUp")) << "the broadcast reaches the process";

  toProcess("sync.in.request.app.ping");
  EXPECT_TRUE(deliveredToLibrary("sync.out.response.app.ping"));
  toProcess("sync.in.request.app.shutdown");
  EXPECT_TRUE(deliveredToLibrary("sync.out.response.app.shutdown"));
  EXPECT_TRUE(eventually([] { return !running(); }));
}

TEST_F(SiblingProcessesTest, AStandInThatIgnoresAQuitKeepsRunningAndAHungOneReportsNothing) {
  sandbox.writeFile(tidewell + ".mode", "ignore-quit");
  start();
  ASSERT_TRUE(deliveredToLibrary("sync.out.broadcast.app.startedup"));
  toProcess("sync.in.request.app.shutdown");
  toProcess("sync.in.request.app.ping");
  ASSERT_TRUE(deliveredToLibrary("sync.out.response.app.ping"));
  EXPECT_TRUE(running());
  TamselUtils::ProcessUtils::KillAllUserProcessInstances("Tidewell", "", false);
  ASSERT_TRUE(eventually([] { return !running(); }));

  sandbox.writeFile(tidewell + ".mode", "hang");
  const int before = link.connections();
  start();
  ASSERT_TRUE(eventually([&] { return link.connections() == before + 1; }));
  EXPECT_TRUE(running());
}

}  // namespace
