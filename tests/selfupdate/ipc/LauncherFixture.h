#pragma once

#include <optional>
#include <string>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/strings/StringUtils.h"
#include "selfupdate/ipc/CommBridgeImpl.h"
#include "standins/Sandbox.h"
#include "tests/support/RootTest.h"

/// Runs the stand-in launcher on a fresh pipe pair and joins it from this side, as the library does.
class LauncherTest : public RootTest {
protected:
  ~LauncherTest() override {
    bridge.closeBridge();
    if (launcher) launcher->kill();
  }

  /// Starts the launcher with `script` (its default, a whole update, when empty) and connects to it.
  int connect(const std::string& script = {}) {
    if (!script.empty()) sandbox.writeFile("runnel-script.txt", script);
    const std::string program = sandbox.install("hearth-runnel", "launcher/Install");
    launcher = os::ChildProcess::start({program, {"--orrinPipeName=" + pipeName}});
    if (!launcher) return -100;
    return bridge.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, pipeName, true, 3000);
  }

  /// The next queued packet, or the status that says there is none: -4 once the bridge is disconnected.
  int next(CommunicationBridge::CBPacket& packet) {
    int status = 1;
    (void)eventually([&] { return (status = bridge.CBReadPacket(packet)) != 1; });
    return status;
  }

  /// The text of the `n`th packet that the launcher received, once it has arrived.
  std::string received(int n) const {
    const std::string path = sandbox.path("runnel-received-" + std::to_string(n) + ".xml");
    std::optional<std::string> text;
    (void)eventually([&] { return (text = os::readFile(path)).has_value(); });
    return text.value_or("");
  }

  std::optional<int> launcherExit() { return launcher->wait(os::Clock::after(10s)); }

  std::string pipePath(const char* end) const { return sandbox.path("tmp/" + pipeName + end); }

  const std::string pipeName = StringUtils::GUIDString();
  CommBridgeImpl bridge;
  std::optional<os::ChildProcess> launcher;
};
