#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/host/ElevationExtension.h"
#include "tests/e2e/SignedInHost.h"

using standins::Host;
using standins::HostMessage;

namespace {

/// A signed-in user on an installation whose utilities folder holds the stage-redirection tool; the tool writes
/// one line of arguments per run beside itself.
class StageRedirectionTest : public SignedInHostTest {
protected:
  StageRedirectionTest() {
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, tool);
    TamselUtils::FileUtils::AppendPath(tool, "/Redirection/Redirection");
    sandbox.install("Redirection", tool);
    // What had happened by the time the elevated launch was asked for.
    host.respond("ElevatedTaskRequest", [this](const HostMessage& request) {
      plainRunFirst = host.logged("Launch Process With Arg 0 : -h");
      signOutFirst = !host.identity().requests("SignOut").empty();
      return host.elevation().answer(request);
    });
  }

  /// The argument lines of the tool's runs, in no particular order: two runs may overlap.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    const std::string calls = os::readFile(tool + ".calls").value_or("");
    for (std::size_t start = 0, end = 0; (end = calls.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(calls.substr(start, end - start));
    std::ranges::sort(lines);
    return lines;
  }

  /// The requests to the elevation extension of this name.
  std::vector<HostMessage> elevationRequests(const std::string& name) {
    std::vector<HostMessage> found;
    for (const HostMessage& request : host.elevation().requests())
      if (request.message == name) found.push_back(request);
    return found;
  }

  /// Where the first message of this name stands among all that the host was sent.
  std::size_t firstPosition(const std::string& name) const {
    const std::vector<HostMessage> sent = host.received();
    return static_cast<std::size_t>(
        std::ranges::find_if(sent, [&](const HostMessage& message) { return message.message == name; }) - sent.begin());
  }

  std::string signOutReason() const {
    for (const HostMessage& event : host.analyticsEvents()) {
      if (event.xmlData.find("TESSEL_SIGN_OUT") == std::string::npos) continue;
      const XmlReader form(event.xmlData);
      for (const XmlNode& param : form.nodes("//eventParam"))
        if (param.text("@name") == "TESSEL_Signout_Reason") return param.text();
    }
    return "<no sign-out event>";
  }

  std::string tool;
  std::atomic<bool> plainRunFirst = false;
  std::atomic<bool> signOutFirst = false;
};

TEST_F(StageRedirectionTest, ASignedInUserIsSignedOutForTheRedirectionAndThenTheToolRunsPlainAndElevated) {
  signIn(Host::commandLine());
  ASSERT_TRUE(waitForCommandLineToItself());
  ASSERT_TRUE(waitForSignedInState());
  EXPECT_EQ(host.send(HostMessage::toLibrary("ApplyStageRedirection")).text, "true");

  // The user granted the rights before anything else happened.
  ASSERT_EQ(elevationRequests("LaunchStarloomHelper").size(), 1U);

  // The UI closes without its quit dialog, on the stored command line.
  const auto quit = host.waitForMessage("QuitUI");
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->targetID, "YarrowContainer_Native");
  EXPECT_LT(firstPosition("LaunchStarloomHelper"), firstPosition("QuitUI"));
  const XmlReader body(quit->xmlData);
  EXPECT_EQ(body.text("/CommandLineArguments/noQuitDialog"), "true");
  EXPECT_EQ(body.text("/CommandLineArguments/appletInstanceID"), "hearth-instance-1");

  // The sign-out follows, beginning with the web activity, and is reported as made for the redirection; only then
  // the tool runs, plainly with its help option and elevated with no argument, for an apply.
  ASSERT_TRUE(host.identity().waitForRequest("SignOut"));
  EXPECT_LT(firstPosition("QuitUI"), firstPosition("disconnect"));
  ASSERT_TRUE(eventually([&] { return runs().size() == 2; })) << "the tool did not run twice";
  ASSERT_TRUE(host.drain());
  EXPECT_EQ(signOutReason(), "Redirection_Signout");
  EXPECT_EQ(runs(), (std::vector<std::string>{"", "-h"}));
  const auto elevated = elevationRequests("ElevatedTaskRequest");
  ASSERT_EQ(elevated.size(), 1U);
  const XmlReader task(elevated[0].xmlData);
  EXPECT_EQ(task.text("/message/action/actionType"), "createProcess");
  EXPECT_EQ(task.text("/message/action/actionArgs/execPath"), tool);
  EXPECT_TRUE(task.texts("/message/action/actionArgs/cmdArgs/cmdArg").empty());
  EXPECT_TRUE(plainRunFirst);
  EXPECT_TRUE(signOutFirst);
  EXPECT_TRUE(host.logged("Signing Out trigger before apply redirection"));

  // One switch per run: a second request asks for the rights again, and is refused.
  EXPECT_EQ(host.send(HostMessage::toLibrary("ApplyStageRedirection")).text, "true");
  EXPECT_EQ(elevationRequests("LaunchStarloomHelper").size(), 2U);
  EXPECT_TRUE(host.logged("Redirection is already running hence ignoring the request"));
  EXPECT_EQ(elevationRequests("ElevatedTaskRequest").size(), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(StageRedirectionTest, WithNobodySignedInARevertFromStageRunsTheToolAtOnceAskingItToRevert) {
  const std::string config = sandbox.writeFile(
      "config/ZetConfig.xml",
      R"(<ZetConfig><config><namespace name="tessel.container"><property name="TOLLAN_ENV">STG</property>)"
      "</namespace></config></ZetConfig>");
  host.setLocalConfigPath(XmlBuilder("result").add("output", config).str());
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("EnableQuit", 20s)) << "start-up did not get as far as sign-in";

  EXPECT_EQ(host.send(HostMessage::toLibrary("RevertStageRedirection")).text, "true");
  ASSERT_TRUE(eventually([&] { return runs().size() == 2; })) << "the tool did not run twice";
  EXPECT_EQ(runs(), (std::vector<std::string>{"-h", "-r"}));
  EXPECT_TRUE(plainRunFirst);
  EXPECT_FALSE(signOutFirst);
  EXPECT_TRUE(host.identity().requests("SignOut").empty());
  EXPECT_TRUE(host.waitForMessage("QuitUI", 0s).has_value());
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
