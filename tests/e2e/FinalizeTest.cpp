#include <link.h>
#include <malloc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/logging/BinaryLock.h"
#include "platform/process/ProcessUtils.h"
#include "standins/host/Host.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using standins::HostReply;
using Steady = std::chrono::steady_clock;

namespace {

// Long work of the library's own threads ends within this when the host finalises it.
constexpr auto kPrompt = 3s;

/// The resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

/// The bytes that the C allocator has handed out and not had back.
std::size_t heapInUse() {
  return ::mallinfo2().uordblks;
}

class FinalizeTest : public RootTest {
protected:
  FinalizeTest() { sandbox.setSettingJson("clockSpeed", "25"); }

  /// Finalises the library now, and expects it back promptly with none of its threads left.
  void finalizePromptly(const char* during) {
    const auto start = Steady::now();
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(Steady::now() - start, kPrompt) << "finalize during " << during;
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << during << ": " << threadCount() << " threads, " << threadsBefore << " before";
  }

  /// Whether the library's threads have all ended, with a message of how many are left.
  testing::AssertionResult threadsEnded() const {
    if (eventually([&] { return threadCount() <= threadsBefore; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << threadCount() << " threads, " << threadsBefore << " before";
  }

  using Finalize = int (*)();
  /// The library's own `finalize`, for a host that calls it from inside a call.
  Finalize libraryFinalize() const { return reinterpret_cast<Finalize>(host.symbol("finalize")); }

  Host host;
  const int threadsBefore = threadCount();  // the stand-ins' threads included
};

TEST_F(FinalizeTest, DuringStartUp) {
  // A busy host answers late, so that start-up is still under way.
  for (const char* name :
       {"GetLocaleForApplet", "tessel.analytics.solk.addGlobalParams", "GetAppletRelationshipInfo"}) {
    host.respond(name, [](const HostMessage&) {
      std::this_thread::sleep_for(100ms);
      return std::string();
    });
  }
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("GetLocaleForApplet"));
  finalizePromptly("start-up");
}

/// How finalize went with the host holding a call of the library through it.
void expectPromptOnceAnswered(const HeldAnswer::Finalized& finalized, const char* state) {
  EXPECT_EQ(finalized.answered, 0) << state;
  EXPECT_GE(finalized.afterRelease.count(), 0) << state << ": finalize did not wait for the call under way";
  EXPECT_LT(finalized.afterRelease, kStalledFinalizeMargin) << state;
  EXPECT_EQ(finalized.sentAfterRelease, 0u) << state << ": the library called the host again after the stop";
}

TEST_F(FinalizeTest, WhileTheScrimCheckerAwaitsTheHostAndANoNetworkAlertIsRaised) {
  // Offline, and slow to say so: the host holds the checker's question through finalize.
  host.setOnline(false);
  const auto raise = [&](const std::string& panel) {
    const std::string scrim = "<d><ClientInfo><id>" + panel + "</id><version>1.0</version>" +
                              "<onActionMessage>Retry</onActionMessage></ClientInfo></d>";
    return host.send(HostMessage::toLibrary("ShowNoNetworkScrim", scrim)).text;
  };
  ASSERT_EQ(host.initialize(), 0);
  ASSERT_EQ(raise("Apps_BL"), "true");
  HeldAnswer isOnline(host, "IsOnline", "false");
  ASSERT_TRUE(isOnline.waitUntilHeld()) << "the checker never asked";
  ASSERT_EQ(raise("Files_BL"), "true");

  expectPromptOnceAnswered(isOnline.finalizeThrough("the scrim checker asking the host"), "the scrim checker");
  EXPECT_TRUE(threadsEnded());
}

TEST_F(FinalizeTest, WhileAQuitWaitsForAPanelsVote) {
  host.addPanel({.name = "Apps"});
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";
  HeldAnswer vote(host, "canQuit", "<response><canQuit>1</canQuit></response>");
  auto quit = std::async(std::launch::async, [&] { return host.send(HostMessage::toLibrary("Quit")); });
  ASSERT_TRUE(vote.waitUntilHeld()) << "the panel was never asked";

  expectPromptOnceAnswered(vote.finalizeThrough("a quit waiting for a panel's vote"), "the quit's vote");
  ASSERT_EQ(quit.wait_for(kStalledFinalizeMargin), std::future_status::ready);
  EXPECT_TRUE(threadsEnded());
}

TEST_F(FinalizeTest, DuringStartUpWhileTheIdentityExtensionIsAsked) {
  // Every question of the sign-in is held (not the proxy credentials that the start's own handler asks for): the one
  // under way is waited for, and none follows it.
  HeldAnswer identity(host, "PALLOTW_REQUEST_MSG", "", [](const HostMessage& request) {
    return request.xmlData.find("<api>GetProxyCredentials</api>") == std::string::npos;
  });
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(identity.waitUntilHeld()) << "start-up never asked the identity extension";

  expectPromptOnceAnswered(identity.finalizeThrough("start-up asking the identity extension"), "start-up");
  EXPECT_TRUE(threadsEnded());
}

/// The messages whose handling on a host thread takes a lock that the browser thread holds across its wait for the
/// page.
class FinalizeBehindTheBrowserTest : public FinalizeTest, public testing::WithParamInterface<const char*> {};

TEST_P(FinalizeBehindTheBrowserTest, ACallQueuedBehindItsWaitForASilentPageEndsWithTheBrowserThread) {
  // At the real speed the browser thread waits half a minute for a page that stays silent, holding its state
  // machine's lock.
  const char* name = GetParam();
  sandbox.setSettingJson("clockSpeed", "1");
  const Finalize finalizeNow = libraryFinalize();
  ASSERT_NE(finalizeNow, nullptr);
  host.respond("CreateView", [](const HostMessage&) { return std::string("true"); });
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(eventually([&] { return host.logged("waiting on PANELS_LOAD_COMPLETE"); }));
  auto call = std::async(std::launch::async, [&] { return host.send(HostMessage::toLibrary(name, "<d/>")); });
  // The call, or for a sign-out the identity extension's answer that it leads to, waits for the browser's lock.
  call.wait_for(500ms);

  // Straight to the library: the host's own finalize would first wait for its extensions' deliveries, which queue
  // behind the same lock.
  const auto start = Steady::now();
  EXPECT_EQ(finalizeNow(), 0);
  const std::chrono::duration<double> took = Steady::now() - start;
  EXPECT_LT(took, kStalledFinalizeMargin);
  addFinalizeFigure(std::string("a browser page that stays silent, ") + name + " behind it", took);
  EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_TRUE(threadsEnded());
}

INSTANTIATE_TEST_SUITE_P(Messages, FinalizeBehindTheBrowserTest,
                         testing::Values("OnRenderProcessTerminated", "TollanErrorRetryCancel",
                                         "TollanHttpErrorAlertRetryCancel"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(FinalizeTest, AnInitializeBesideAFinalizeInProgressIsRefusedOrMeetsAWorkingLibrary) {
  // Host threads keep sending while one finalises and another initialises a little later: the initialize answers
  // -1 and the library stays finalised, or it answers 0 and the library answers.
  const std::vector<std::string> names = {"GetTollanEnv", "CanQuitNow", "IsOfflineMode", "isAnyScrimShown"};
  for (const auto offset : {0ms, 3ms, 20ms, 60ms, 150ms, 300ms, 600ms}) {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
    ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";
    std::atomic<bool> sending = true;
    std::vector<std::thread> senders;
    senders.reserve(4);
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        for (std::size_t n = t; sending; ++n) host.send(HostMessage::toLibrary(names[n % names.size()], "<d/>"));
      });
    }
    auto finalized = std::async(std::launch::async, [&] { return host.finalize(); });
    std::this_thread::sleep_for(offset);
    const int started = host.initialize();
    EXPECT_EQ(finalized.get(), 0) << offset.count();
    sending = false;
    for (std::thread& sender : senders) sender.join();

    const HostReply reply = host.send(HostMessage::toLibrary("GetTollanEnv"));
    if (started == 0) {
      EXPECT_EQ(reply.text, "PROD") << offset.count() << " ms: initialize answered 0 for a library that is gone";
      EXPECT_EQ(host.finalize(), 0);
    } else {
      EXPECT_EQ(started, -1) << offset.count();
      EXPECT_EQ(reply.text, "") << offset.count();
      EXPECT_TRUE(reply.constant) << offset.count();
    }
    EXPECT_TRUE(threadsEnded()) << offset.count();
    host.forgetRecords();
  }
}

TEST_F(FinalizeTest, ASecondInitializeIsRefusedAndChangesNothing) {
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";
  // Without a log function, and with another identity: the running library keeps its own.
  EXPECT_EQ(host.initialize(Host::commandLine("hearth-instance-2"), false), -1);
  const std::size_t linesBefore = host.logLines().size();
  host.forgetRecords();
  EXPECT_EQ(host.send(HostMessage::toLibrary("GetTollanEnv")).text, "PROD");
  host.send(HostMessage::toLibrary("ShowStatusBar", "<d/>"));
  EXPECT_GT(host.logLines().size(), 0u) << "the host's log went silent, from " << linesBefore << " lines";
  const auto sent = host.received();
  ASSERT_FALSE(sent.empty());
  for (const HostMessage& message : sent) EXPECT_NE(message.sourceInstanceID, "hearth-instance-2") << message.message;
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_TRUE(threadsEnded());
}

TEST_F(FinalizeTest, SixteenHostThreadsSendingThroughFinalizeMeetOneLibraryAndThenOnlyConstantEmptyAnswers) {
  const int descriptorsBefore = descriptorCount();
  // The host answers the handlers' own questions a little late, so that many are under way when finalize comes.
  for (const char* name : {"ShowStatusBar", "IsOnline"}) {
    host.respond(name, [](const HostMessage&) {
      std::this_thread::sleep_for(2ms);
      return std::string("true");
    });
  }
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  constexpr int kThreads = 16;
  const std::vector<std::string> names = {"CanQuitNow",         "GetTollanEnv",          "isAnyScrimShown",
                                          "ShowStatusBar",      "GetApplicationVersion", "IsOfflineMode",
                                          "ShowNoNetworkScrim", "NoSuchMessage"};
  std::atomic<int> sent = 0;
  std::atomic<bool> finalized = false;
  std::atomic<int> wrongAfter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0, after = 0; after < 50; ++n) {
        const bool late = finalized;
        const HostReply reply = host.send(HostMessage::toLibrary(names[(t + n) % names.size()], "<d/>"));
        ++sent;
        if (!late) continue;
        ++after;
        if (reply.text != "" || !reply.constant) ++wrongAfter;
      }
    });
  }
  ASSERT_TRUE(eventually([&] { return sent >= kThreads * 20; }));
  EXPECT_EQ(host.finalize(), 0);
  finalized = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrongAfter, 0) << "calls after finalize were handled";
  const HostReply late = host.send(HostMessage::toLibrary("CanQuitNow"));
  EXPECT_EQ(late.text, "");
  EXPECT_TRUE(late.constant);
  // A context made again for a late handler would still run its threads and hold its descriptors.
  EXPECT_TRUE(threadsEnded());
  EXPECT_TRUE(eventually([&] { return descriptorCount() <= descriptorsBefore; }))
      << descriptorCount() << " descriptors, " << descriptorsBefore << " before";
}

TEST_F(FinalizeTest, FromInsideACallOfTheLibraryIsRefusedAndChangesNothing) {
  // A host that answers the library's own call with finalize: on the start-up thread (the command line handed to a
  // panel) and on a host thread that the library is handling a message on (a quit's vote).
  const Finalize finalizeNow = libraryFinalize();
  ASSERT_NE(finalizeNow, nullptr);
  host.addPanel({.name = "Apps"});
  for (const char* name : {"ProcessCommandLine", "canQuit"}) {
    std::atomic<int> answered = 1;
    host.respond(name, [&](const HostMessage& message) {
      if (!message.isAsync && answered == 1) answered = finalizeNow();
      return std::string();
    });
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
    ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << name << ": start-up never ended";
    if (std::string(name) == "canQuit") {
      EXPECT_EQ(host.send(HostMessage::toLibrary("Quit")).text, "true");
    }
    EXPECT_EQ(answered, HEARTHCORE_FINALIZE_REFUSED) << name;
    EXPECT_EQ(host.send(HostMessage::toLibrary("GetTollanEnv")).text, "PROD") << name << ": the library stopped";
    EXPECT_EQ(host.finalize(), 0) << name;
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << name << ": " << threadCount();
    host.respond(name, nullptr);
    host.forgetRecords();
  }
}

TEST_F(FinalizeTest, WhileAForcedQuitWaitsOnTheLibrarysClockForTheUIToEnd) {
  // A host thread's "ForceQuit" polls for seconds while the UI process lives: finalize ends that wait.
  sandbox.setSettingJson("clockSpeed", "1");
  const std::string ui = sandbox.install("process-probe", "usr/local/bin/Starloom");
  ::chmod(ui.c_str(), 0755);
  unsigned long error = 0;
  unsigned long exitCode = 0;
  ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(ui, {"sleep"}, error, false, exitCode, false));
  ASSERT_TRUE(
      eventually([] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount("Starloom", false) > 0; }));
  ASSERT_EQ(host.initialize(), 0);
  auto quit = std::async(std::launch::async, [&] { return host.send(HostMessage::toLibrary("ForceQuit")); });
  ASSERT_TRUE(host.waitForMessage("QuitUI", 20s)) << "the quit never asked the UI to end";
  std::this_thread::sleep_for(300ms);

  const auto start = Steady::now();
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_LT(Steady::now() - start, 2s) << "finalize waited for the quit's polls";
  ASSERT_EQ(quit.wait_for(kStalledFinalizeMargin), std::future_status::ready);
  TamselUtils::ProcessUtils::KillAllUserProcessInstances("Starloom", "", false);
}

TEST_F(FinalizeTest, FromTheHostsLogCallbackIsRefusedAndChangesNothing) {
  // The library's log lines are calls to the host too: on a host thread inside a message it handles, and on a
  // thread of the library's own.
  const Finalize finalizeNow = libraryFinalize();
  ASSERT_NE(finalizeNow, nullptr);
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";

  const auto main = std::this_thread::get_id();
  for (const bool onTheMainThread : {true, false}) {
    // A line under way on another thread may still reach the callback once it is replaced: what it uses lives on.
    struct Round {
      std::promise<int> answered;
      std::atomic<bool> armed = true;
    };
    const auto round = std::make_shared<Round>();
    host.onLog([round, main, onTheMainThread, finalizeNow](const standins::HostLogLine& line) {
      if ((std::this_thread::get_id() == main) != onTheMainThread) return;
      // The first line of a message comes before it is counted; the ones of its handler come while it is.
      if (line.text == "begin processMessage" || !round->armed.exchange(false)) return;
      round->answered.set_value(finalizeNow());
    });
    auto answer = round->answered.get_future();
    if (onTheMainThread) host.send(HostMessage::toLibrary("GetTollanEnv"));
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << onTheMainThread;
    EXPECT_EQ(answer.get(), HEARTHCORE_FINALIZE_REFUSED) << onTheMainThread;
    host.onLog(nullptr);
    EXPECT_EQ(host.send(HostMessage::toLibrary("GetTollanEnv")).text, "PROD") << onTheMainThread;
  }
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_TRUE(threadsEnded());
}

TEST_F(FinalizeTest, FromManyHostThreadsAtOnceEachAnswersZero) {
  // A second finalize that comes while the first is tearing down finds the instance still set, and must not take it.
  const Finalize finalizeNow = libraryFinalize();
  ASSERT_NE(finalizeNow, nullptr);
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";
  constexpr int kThreads = 8;
  std::vector<std::future<int>> answers;
  answers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    answers.push_back(std::async(std::launch::async, [&, t] {
      std::this_thread::sleep_for(t * 3ms);
      return finalizeNow();
    }));
  }
  for (std::future<int>& answer : answers) EXPECT_EQ(answer.get(), 0);
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_EQ(host.send(HostMessage::toLibrary("CanQuitNow")).text, "");
  EXPECT_TRUE(threadsEnded());
}

/// On the clock of the real world: the waits for a stuck log lock are the ones that a user meets.
class FinalizeOnTheRealClockTest : public FinalizeTest {
protected:
  FinalizeOnTheRealClockTest() { sandbox.setSettingJson("clockSpeed", "1"); }
};

TEST_F(FinalizeOnTheRealClockTest, WithEveryLogLockHeldByAStuckProcessOfTheUserAndManyThreadsLogging) {
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "start-up never ended";
  std::vector<std::string> logs;
  for (const auto& file : std::filesystem::recursive_directory_iterator(sandbox.root())) {
    if (file.is_regular_file() && file.path().extension() == ".log") logs.push_back(file.path().string());
  }
  ASSERT_FALSE(logs.empty());
  // Another process of this user takes the lock of every log file and keeps it.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    int taken = 0;
    for (const std::string& log : logs) {
      const int id = ::semget(::ftok(log.c_str(), 11), 0, 0);
      sembuf take{1, -1, SEM_UNDO};
      if (id != -1 && ::semop(id, &take, 1) == 0) ++taken;
    }
    const char count = static_cast<char>(taken);
    if (::write(held[1], &count, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(held[0], &taken, 1), 1);
  ::close(held[0]);
  ::close(held[1]);
  EXPECT_GT(taken, 0);

  constexpr int kThreads = 16;
  const std::vector<std::string> names = {"CanQuitNow",    "GetTollanEnv", "isAnyScrimShown", "GetApplicationVersion",
                                          "IsOfflineMode", "NoSuchMessage"};
  std::atomic<bool> finalized = false;
  std::atomic<int> sent = 0;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; !finalized; ++n) {
        host.send(HostMessage::toLibrary(names[(t + n) % names.size()], "<d/>"));
        ++sent;
      }
    });
  }
  ASSERT_TRUE(eventually([&] { return sent >= kThreads; }));
  const auto start = Steady::now();
  EXPECT_EQ(host.finalize(), 0);
  const auto took = Steady::now() - start;
  finalized = true;
  for (std::thread& thread : threads) thread.join();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Every thread of finalize, its own included, waits for the stuck holder only a stopping thread's while.
  EXPECT_LT(took, tamsel::BinaryLock::kLongestWait)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms with " << int{taken} << " of "
      << logs.size() << " log locks held";
  EXPECT_TRUE(threadsEnded());
}

TEST_F(FinalizeTest, RepeatedStartsLeaveThreadsDescriptorsAndMemoryFlat) {
  const auto cycle = [&] {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "a start-up never ended";
    ASSERT_EQ(host.finalize(), 0);
    host.forgetRecords();
  };
  for (int warmUp = 0; warmUp < 8; ++warmUp) cycle();
  ASSERT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }));
  const int descriptors = descriptorCount();
  [[maybe_unused]] const long resident = residentKiB();
  [[maybe_unused]] const std::size_t heapBefore = heapInUse();

  constexpr int kCycles = 20;
  for (int n = 0; n < kCycles; ++n) cycle();
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " threads";
  EXPECT_TRUE(eventually([&] { return descriptorCount() <= descriptors; })) << descriptorCount() << " descriptors";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers keep freed memory a while
  // The host forgets its records each cycle, so the heap holds what the library keeps. A start that keeps records
  // of its own adds tens of KiB a cycle, a context left behind some hundred; the per-thread caches of the allocator
  // on the host's threads still fill, by one or two KiB a cycle.
  constexpr std::size_t kSlackPerCycle = 8 * 1024;
  EXPECT_LT(heapInUse(), heapBefore + kCycles * kSlackPerCycle) << "from " << heapBefore;
  EXPECT_LT(residentKiB(), resident + kCycles * 256) << "KiB resident, from " << resident;
#endif
}

TEST_F(FinalizeTest, TheLibrarysThreadLocalsAreReadyInEveryThreadOfTheHost) {
  // A block made lazily, on a thread's first use, stays behind in the host's threads after an unload, where a leak
  // checker that scans it at exit crashes. The library's own are in every thread's static block from the start.
  const void* block = nullptr;
  int libraries = 0;
  std::thread([&] {
    struct Found {
      const void* block = nullptr;
      int libraries = 0;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
          auto& found = *static_cast<Found*>(data);
          if (!std::string_view(info->dlpi_name).ends_with("/libhearthcore.so")) return 0;
          ++found.libraries;
          found.block = info->dlpi_tls_data;
          return 0;
        },
        &found);
    block = found.block;
    libraries = found.libraries;
  }).join();
  ASSERT_EQ(libraries, 1);
  EXPECT_NE(block, nullptr) << "a thread that never called the library has no block of its thread-locals";
}

}  // namespace
