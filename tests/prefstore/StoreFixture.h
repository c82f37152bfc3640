#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>

#include <string>
#include <vector>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "standins/Sandbox.h"
#include "tests/support/RootTest.h"

/// A root with a fixed machine identity, a store file in it, and the store's client program at hand. It removes
/// the semaphore sets of its own root when it ends.
class StoreFixture : public RootTest {
protected:
  static constexpr const char* kSerialA = "C02XK1ABJGH5";
  static constexpr const char* kSerialB = "F17ZQ9MMPLT2";
  static constexpr const char* kMacA = "3c:22:fb:10:aa:01";
  static constexpr const char* kMacB = "a4:83:e7:55:0c:9e";

  StoreFixture() { useIdentity(kSerialA, kMacA); }

  ~StoreFixture() override {
    for (const auto& [path, id] : semaphores) {
      const key_t key = ::ftok(path.c_str(), id);
      const int set = key == -1 ? -1 : ::semget(key, 0, 0);
      if (set >= 0) ::semctl(set, 0, IPC_RMID);
    }
  }

  /// Null for an identifier leaves it out.
  void useIdentity(const char* serial, const char* mac) {
    sandbox.setSetting("storeSerial", serial ? serial : "");
    sandbox.setSetting("storeMacAddress", mac ? mac : "");
  }

  /// What the client program printed, or "failed" when it did not end well.
  std::string client(std::vector<std::string> arguments) {
    const auto run = os::runAndCapture({standins::builtFile("vesk-client"), std::move(arguments)});
    if (!run) return "failed";
    std::string output = run->output;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  std::string set(const std::string& key, const std::string& value) {
    return client({"set", database, "Prefs", "General", key, value});
  }
  std::string get(const std::string& key) { return client({"get", database, "Prefs", "General", key}); }

  std::string logText() const { return os::readFile(logFile()).value_or(""); }
  std::string logFile() const { return sandbox.path("home/Library/Logs/Starloom/Orrin/Ferrule.log"); }

  const std::string database = sandbox.path("store/vesk.db");
  /// The keys of the sets this test may leave: its log flag, the lock on its log file, its notifier lock, and any it
  /// adds.
  std::vector<std::pair<std::string, int>> semaphores{
      {sandbox.path("home"), 2147483547}, {logFile(), 11}, {sandbox.path("tmp"), 77445459}};
};
