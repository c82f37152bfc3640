#include <algorithm>
#include <set>
#include <thread>

#include "os/FileContents.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/host/Broker.h"
#include "standins/host/ElevationExtension.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::BrokerProcess;
using standins::Host;
using standins::HostMessage;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Marked asynchronous by default; a caller that wants an answer from the broker has to clear
// isAsync, as query does below.
HostMessage fromSibling(const std::string& source, const std::string& target, const std::string& name,
                        const std::string& xml = "<message/>") {
  HostMessage message;
  message.targetType = "CmdCtr";
  message.targetID = target;
  message.sourceID = source;
  message.message = name;
  message.xmlData = xml;
  message.isAsync = true;
  return message;
}

class CommandCentreTest : public RootTest {
protected:
  Host host;
};

TEST_F(CommandCentreTest, TheBrokerDeliversOnThreadsOfItsOwnAndTheLibraryTakesOnlyItsForwardedNames) {
  ASSERT_EQ(host.initialize(), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tessel.app.PingResponse", "true"},
      {"sync.out.response.app.ping", "true"},
      {"sync.out.broadcast.app.startedup", "true"},
      {"peltoprocess.out.response.app.ping", "true"},
      {"tessel.files.testReleaseNotes", "true"},
      // Registered with the broker, but the message table has no row for them.
      {"sync.out.broadcast.proxy.failed", "MethodNotFoundError"},
      {"tessel.app.SwitchToNewTidewell", "MethodNotFoundError"},
      {"peltoprocess.TerminateServiceRequest", "MethodNotFoundError"},
  };
  // Three rounds of eight names make 24 deliveries, enough for more than one broker thread to take
  // part.
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, reply] : cases) host.broker().sendToLibrary(fromSibling("TIDEWELL", "", name));
  }
  // The record of deliveries is complete only after the broker has drained, so this must come
  // before it is read.
  ASSERT_TRUE(host.broker().drain());

  const auto delivered = host.broker().deliveredToLibrary();
  ASSERT_EQ(delivered.size(), cases.size() * 3);
  std::set<std::thread::id> threads;
  for (const auto& delivery : delivered) {
    // Looked up by name rather than by position, since deliveries on several threads need not keep
    // the sending order. The last argument makes find compare the first half of each pair.
    const auto expected =
        std::ranges::find(cases, delivery.message.message, &std::pair<std::string, std::string>::first);
    ASSERT_NE(expected, cases.end());
    EXPECT_EQ(delivery.reply, expected->second) << delivery.message.message;
    // The messages were sent with an empty target, so the broker filled this in.
    EXPECT_EQ(delivery.message.targetID, Host::kLibraryApplet);
    EXPECT_EQ(delivery.message.sourceID, "TIDEWELL");
    threads.insert(delivery.thread);
  }
  // No delivery may run on the test's own thread, and the ids must show at least two others.
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_GT(threads.size(), 1U);
  EXPECT_EQ(host.finalize(), 0);
}

TEST_F(CommandCentreTest, TheBrokerRoutesByTargetFansBroadcastsOutAndAnswersForItsProcesses) {
  standins::Broker& broker = host.broker();
  broker.registerListener("TIDEWELL", {"any.moriv.app.StartedUp"});
  broker.registerListener("Pelto", {"any.moriv.app.StartedUp"});
  broker.registerListener(Host::kLibraryApplet, {"sync.out.broadcast.app.startedup"});
  // The last two fields are the running flag and the process id, which the queries below read
  // back.
  broker.addProcess(BrokerProcess{"Pelto", "/Applications/Pelto.app", true, true, 4242});
  broker.addProcess(BrokerProcess{"SHELVAN", "/Applications/Shelvan.app", true, false, 0});

  broker.answer(fromSibling(Host::kLibraryApplet, "Broadcast", "any.moriv.app.StartedUp"));
  broker.answer(fromSibling(Host::kLibraryApplet, "TIDEWELL", "sync.in.request.auth.revoke"));
  broker.answer(fromSibling("TIDEWELL", "Broadcast", "sync.out.broadcast.app.startedup"));

  const auto names = [&](const std::string& target) {
    std::vector<std::string> inbox;
    for (const HostMessage& message : broker.inbox(target)) inbox.push_back(message.message);
    return inbox;
  };
  // TIDEWELL sent the second broadcast itself, so it is missing from its own inbox.
  EXPECT_THAT(names("TIDEWELL"), ElementsAre("any.moriv.app.StartedUp", "sync.in.request.auth.revoke"));
  // Pelto gets the second broadcast although it registered only the first type: these inboxes are
  // not filtered by type. A broadcast is also kept under the name "Broadcast".
  EXPECT_THAT(names("Pelto"), ElementsAre("any.moriv.app.StartedUp", "sync.out.broadcast.app.startedup"));
  EXPECT_THAT(names("Broadcast"), ElementsAre("any.moriv.app.StartedUp", "sync.out.broadcast.app.startedup"));
  ASSERT_TRUE(broker.drain());
  // Only the broadcast whose type the library registered reaches it, and none of its own comes back.
  const auto delivered = broker.deliveredToLibrary();
  ASSERT_EQ(delivered.size(), 1U);
  EXPECT_EQ(delivered[0].message.message, "sync.out.broadcast.app.startedup");

  const auto query = [&](const std::string& name, const std::string& payload) {
    HostMessage message = fromSibling(Host::kLibraryApplet, "", name, payload);
    // A query needs its reply at once, so it goes out as a synchronous call.
    message.isAsync = false;
    return broker.answer(message);
  };
  EXPECT_EQ(query("isAppRunningEx", "Pelto"), "1");
  EXPECT_EQ(query("getProcessId", "Pelto"), "4242");
  EXPECT_EQ(query("getAppPathEx", "SHELVAN"), "/Applications/Shelvan.app");
  EXPECT_EQ(query("isAppRunning", "SHELVAN"), "0");
  // An unknown application gives an empty text, which is distinct from the "0" of a known one that
  // is not running.
  EXPECT_EQ(query("isAppInstalled", "Unknown"), "");
  const std::string launch =
      XmlBuilder("xmlData").add("specifier", "SHELVAN").add("focus", "1").add("cmdLine", "").str();
  // The launch changes the broker's own table: SHELVAN answered "0" above and answers "1" from
  // here on.
  EXPECT_EQ(query("launchAppEx", launch), "1");
  EXPECT_EQ(query("isAppRunningEx", "SHELVAN"), "1");
}

TEST_F(CommandCentreTest, TheElevationExtensionStartsProcessesAsTheUserAndCountsThem) {
  standins::ElevationExtension& elevation = host.elevation();
  // Installed under a name of its own, because the count below goes by process name and should
  // find this copy alone.
  const std::string probe = sandbox.install("process-probe", "usr/local/bin/elevated-probe");
  const std::string record = sandbox.path("record.txt");
  // Builds a createProcess request whose arguments are separate cmdArg elements, so an argument
  // may contain spaces.
  const auto task = [&](const std::vector<std::string>& arguments, bool wait) {
    XmlBuilder cmdArgs("cmdArgs");
    for (const std::string& argument : arguments) cmdArgs.add("cmdArg", argument);
    HostMessage message;
    message.targetID = standins::ElevationExtension::kAppletID;
    message.message = "ElevatedTaskRequest";
    message.xmlData = XmlBuilder("message")
                          .add(XmlBuilder("action")
                                   .add("actionType", "createProcess")
                                   .add(XmlBuilder("actionArgs")
                                            .add("execPath", probe)
                                            .add(cmdArgs)
                                            .add("waitForFinish", wait ? "True" : "False")))
                          .str();
    return elevation.answer(message);
  };
  const auto count = [&](const std::string& name) {
    HostMessage message;
    message.message = "GetProcessInstancesCountRequest";
    message.xmlData = XmlBuilder("message").add(XmlBuilder("procesInfo").add("name", name)).str();
    return XmlReader(elevation.answer(message)).text("/output/processRunningCount");
  };

  // The probe writes the arguments after the file name one to a line. "a b" comes back as a single
  // line, which shows that it was not split at the space.
  EXPECT_EQ(XmlReader(task({"record", record, "a b", "c"}, true)).text("/output/result"), "success");
  EXPECT_EQ(os::readFile(record).value_or(""), "a b\nc\n");
  // The request waited for the process to finish, so none is left to count.
  EXPECT_EQ(count("elevated-probe"), "0");
  // Without waiting, success says that the process was started; the count is polled because it may
  // take a moment to show up.
  EXPECT_EQ(XmlReader(task({"sleep"}, false)).text("/output/result"), "success");
  EXPECT_TRUE(eventually([&] { return count("elevated-probe") == "1"; }));
  EXPECT_EQ(elevation.requests().front().message, "ElevatedTaskRequest");
}

}  // namespace
