/*
 * Drives ProcessUtils against real child processes. A probe program is installed in the test's
 * sandbox under a chosen name, launched with a word that tells it what to do, and then found,
 * counted, killed or waited for. A launch that is not waited for shows its effect later, so such
 * checks poll with `eventually`. Sandbox settings choose the console user and the opener, and the
 * log is consulted where a return value says too little.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "os/ProcessTable.h"
#include "os/WindowServer.h"
#include "platform/process/ProcessUtils.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::ProcessUtils;
using testing::HasSubstr;

class ProcessUtilsTest : public RootTest {
protected:
  /// The probe under the root, by another name.
  std::string installProbe(const std::string& file) {
    // Lookups go by the program's name, so one probe can play several programs. Mode 0755 then
    // makes the copy executable for every user, whatever mode it was installed with.
    const std::string path = sandbox.install("process-probe", file);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // Starts a helper without waiting for it, so it may not be visible yet on return. A failed
  // ASSERT leaves only this function; the calling test goes on.
  void launch(const std::string& path, std::vector<std::string> arguments) {
    unsigned long error = 0;
    unsigned long exit = 0;
    ASSERT_TRUE(ProcessUtils::LaunchProcess(path, arguments, error, false, exit, false, 0));
  }
};

TEST_F(ProcessUtilsTest, ALaunchedHelperIsCountedThenKilledByItsExactName) {
  const std::string foo = installProbe("Applications/Foo.app/Contents/MacOS/Foo");
  launch(foo, {"sleep"});
  launch(installProbe("usr/local/bin/SyncAgent"), {"sleep"});

  ASSERT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("SyncAgent", false, "") == 1; }));
  // Counting ignores case and also accepts the name of the bundle: "foo", "FOO" and "Foo.app" all
  // find Foo.app/Contents/MacOS/Foo. With the flag set the name is a regular expression, and a
  // broken one such as "(" counts nothing.
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("foo", false, ""), 1u);
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("Foo.app", false, ""), 1u);
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("^sync", true, ""), 1u);
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("(", true, ""), 0u);
  // The folder narrows the search: Foo runs under Applications, so nothing is found under usr.
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCountForGivenPath("foo", sandbox.path("usr"), false, ""), 0u);
  EXPECT_EQ(ProcessUtils::GetUserProcessInstancesCount("FOO", false), 1u);
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("foo", false, "no such user"), 0u);
  // This test's own program lies outside the root, so no lookup sees it.
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("platform_tests", false, ""), 0u);

  // Killing is stricter than counting. The wrong case, the bundle's name, an empty name without a
  // folder and a folder that does not hold the program each end nothing, and the count after them
  // is still 1.
  EXPECT_EQ(ProcessUtils::KillAllProcessInstances("foo", "", false, ""), 0);
  EXPECT_EQ(ProcessUtils::KillAllProcessInstances("Foo.app", "", false, ""), 0);
  EXPECT_EQ(ProcessUtils::KillAllProcessInstances("", "", true, ""), 0);
  EXPECT_EQ(ProcessUtils::KillAllProcessInstances("Foo", sandbox.path("usr"), false, ""), 0);
  EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("foo", false, ""), 1u);

  std::string failed;
  // The exact name and the right folder together end one process. The result is the number killed,
  // and `failed` stays empty.
  EXPECT_EQ(ProcessUtils::KillAllProcessInstancesEx("Foo", failed, sandbox.path("Applications"), false, ""), 1);
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("foo", false, "") == 0; }));

  // Given a folder, an empty name selects by place alone: SyncAgent runs from usr/local/bin and so
  // lies under usr/local.
  EXPECT_EQ(ProcessUtils::KillAllUserProcessInstances("", sandbox.path("usr/local"), true), 1);
  EXPECT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("SyncAgent", false, "") == 0; }));
}

TEST_F(ProcessUtilsTest, QuitAsksTheSelectedProcessesToEnd) {
  launch(installProbe("usr/local/bin/Quitter"), {"sleep"});
  ASSERT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("Quitter", false, "") == 1; }));
  // Quitting is judged only by its effect, the count falling to zero.
  ProcessUtils::QuitAllProcessInstances("Quitter", "", false, "");
  EXPECT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("Quitter", false, "") == 0; }));
}

TEST_F(ProcessUtilsTest, AWaitedHelperReportsItsExitStatusAndFailuresReportTheirCode) {
  const std::string probe = installProbe("usr/local/bin/probe");
  // The odd starting values show what a call leaves alone: after a successful launch `error` is
  // still 77, while `exit` has become the helper's 3.
  unsigned long error = 77;
  unsigned long exit = 88;
  EXPECT_TRUE(ProcessUtils::LaunchProcess(probe, {"exit", "3"}, error, true, exit, false, 0));
  EXPECT_EQ(exit, 3u);
  EXPECT_EQ(error, 77u);

  // Without waiting there is no status to report, so `exit` keeps its 88. This helper has to be
  // gone before the next step, which kills by the same name and expects to hit exactly one
  // process.
  exit = 88;
  EXPECT_TRUE(ProcessUtils::LaunchProcess(probe, {"exit", "3"}, error, false, exit, false, 0));
  EXPECT_EQ(exit, 88u);

  // A signal reports its own number.
  ASSERT_TRUE(eventually([] { return ProcessUtils::GetProcessInstancesCount("probe", false, "") == 0; }));
  // The awaited launch blocks until its helper ends, so it needs a thread of its own while this
  // one does the killing. The kill is repeated until it reports one process, as the helper may not
  // be running yet. `exit` may be read only after the join; it then holds 9, the number of
  // SIGKILL.
  std::thread waiter([&] { EXPECT_TRUE(ProcessUtils::LaunchProcess(probe, {"sleep"}, error, true, exit, false, 0)); });
  EXPECT_TRUE(eventually([] { return ProcessUtils::KillAllProcessInstances("probe", "", false, "") == 1; }));
  waiter.join();
  EXPECT_EQ(exit, 9u);

  const std::string text = sandbox.writeFile("usr/local/bin/text", "not a program");
  for (const auto& [path, code] :
       {std::pair{std::string(), 1ul}, {sandbox.path("missing"), 2ul}, {sandbox.path("usr"), 4ul}, {text, 4ul}}) {
    SCOPED_TRACE(path);
    // Reset in each round, so that a code left from the round before cannot pass for this one's.
    // The codes are 1 for an empty path, 2 for a missing file, and 4 for a folder or a file that
    // is no program; `exit` is never written.
    error = 0;
    exit = 88;
    EXPECT_FALSE(ProcessUtils::LaunchProcess(path, {}, error, true, exit, false, 0));
    EXPECT_EQ(error, code);
    EXPECT_EQ(exit, 88u);
  }
  EXPECT_TRUE(log.contains("Process does not exists at: " + sandbox.path("missing")));
}

TEST_F(ProcessUtilsTest, ADeElevatedLaunchRunsAsTheConsoleUserAndNeedsOne) {
  const std::string probe = installProbe("usr/local/bin/probe");
  unsigned long error = 0;
  unsigned long exit = 0;
  // Naming the user who already runs the test lets the launch succeed without the right to become
  // somebody else.
  sandbox.setSetting("consoleUser", os::userName(::geteuid()));
  EXPECT_TRUE(ProcessUtils::LaunchProcessDeElevated(probe, {"exit", "5"}, error, true, exit, false));
  EXPECT_EQ(exit, 5u);

  // No name at all and "loginwindow" both mean that nobody is logged in. The launch is then
  // refused, and `exit` stays 0 where a helper that ran would have set 5.
  for (const char* nobody : {"", "loginwindow"}) {
    sandbox.setSetting("consoleUser", nobody);
    exit = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcessDeElevated(probe, {"exit", "5"}, error, true, exit, false)) << nobody;
    EXPECT_EQ(exit, 0u);
    EXPECT_FALSE(ProcessUtils::LaunchAppViaOpenDeElevated(sandbox.path("Applications/Foo.app"), {}));
  }
}

TEST_F(ProcessUtilsTest, ALaunchedProgramWritesWhereItsCallerDoesAndGetsNoOtherDescriptor) {
  const std::string probe = installProbe("usr/local/bin/probe");
  // Opened without O_CLOEXEC, so by default a launched program would inherit it. The run with
  // "descriptors" at the end has to exit with 0 although this file is open.
  const os::Descriptor unshielded(::open(sandbox.writeFile("file", "").c_str(), O_RDWR));
  ASSERT_TRUE(unshielded);
  unsigned long error = 0;
  unsigned long exit = 99;
  // The capture redirects descriptors 1 and 2 themselves, which is why it also catches what a
  // child process writes. Both captures end before the first expectation, so that no failure
  // message is swallowed; the launch's result waits in `said` until then.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool said = ProcessUtils::LaunchProcess(probe, {"say", "from the child"}, error, true, exit, false, 0);
  const std::string output = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said);
  EXPECT_EQ(exit, 0u);
  EXPECT_THAT(output, HasSubstr("from the child\n"));
  EXPECT_THAT(errors, HasSubstr("from the child\n"));

  EXPECT_TRUE(ProcessUtils::LaunchProcess(probe, {"descriptors"}, error, true, exit, false, 0));
  EXPECT_EQ(exit, 0u);
}

TEST_F(ProcessUtilsTest, AProgramLaunchedAsAnotherUserGetsNoDescriptorOfItsPrivilegedCaller) {
  // Only root can become another user, so the test is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process starts a program as another user";
  const std::string probe = installProbe("usr/local/bin/probe");
  // The unprivileged user may reach the probe and nothing else.
  for (const std::string folder : {"", "usr", "usr/local", "usr/local/bin"}) {
    // Mode 0711 lets other users pass through a folder without listing it. Each folder from the
    // sandbox's root to the probe needs it, or "nobody" could not reach the program.
    ASSERT_EQ(::chmod(sandbox.path(folder).c_str(), 0711), 0) << folder;
  }
  const std::string secret = sandbox.writeFile("secret", "");
  // Permissions are checked when a file is opened, not when its descriptor is used, so an
  // inherited descriptor would open this file to "nobody" despite mode 0600.
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const os::Descriptor unshielded(::open(secret.c_str(), O_RDWR));
  ASSERT_TRUE(unshielded);
  sandbox.setSetting("consoleUser", "nobody");

  unsigned long error = 0;
  unsigned long exit = 99;
  EXPECT_TRUE(ProcessUtils::LaunchProcessDeElevated(probe, {"descriptors"}, error, true, exit, false));
  EXPECT_EQ(exit, 0u);
  EXPECT_EQ(error, 0u);
}

TEST_F(ProcessUtilsTest, BringToFrontActivatesTheApplicationOrGivesUpAfterFiveSeconds) {
  // The five seconds are the library's clock's: slowed down while an application has to start and announce itself,
  // however busy the machine, and sped up where none ever will.
  os::Clock::setSpeed(0.1);
  const std::string app = installProbe("Applications/Foo.app/Contents/MacOS/Foo");
  unsigned long error = 0;
  unsigned long exit = 0;
  // The sixth argument asks for the program to be brought to the front. The probe's "app" mode
  // takes the name under which it announces itself.
  ASSERT_TRUE(ProcessUtils::LaunchProcess(app, {"app", "Foo"}, error, false, exit, true, 0));
  EXPECT_TRUE(log.contains("Bring to front success"));
  // The front application is identified by its executable, and its process number then has to
  // appear in the list of running processes too.
  const auto front = os::frontApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(os::runningApplication(*front)->executablePath, app);

  std::vector<ProcessUtils::ProcessInfo> processes;
  ASSERT_TRUE(ProcessUtils::GetRunningProcesses(processes));
  EXPECT_TRUE(std::ranges::any_of(processes, [&](const auto& p) { return p.pid == *front && p.name == "Foo"; }));

  // At this speed the five seconds pass in about a tenth of a real second. The probe's "sleep"
  // mode announces no application, so the launch uses up the whole wait; it still returns true,
  // because the program did start.
  os::Clock::setSpeed(50);
  const auto start = os::Clock::now();
  ASSERT_TRUE(ProcessUtils::LaunchProcess(app, {"sleep"}, error, false, exit, true, 0));
  EXPECT_GE(os::Clock::now() - start, 5s);
  EXPECT_TRUE(log.contains("Cannot do bringToFront"));
}

TEST_F(ProcessUtilsTest, URLsAndDocumentsGoToTheOpenerAsOneArgumentEach) {
  const std::string opened = sandbox.path("opened");
  // The script prints each argument on a line of its own, so an argument that was split would show
  // as two lines. It writes to a .part file and renames it, so that the test never reads a
  // half-written result.
  const std::string opener =
      sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + opened + ".part && mv " +
                                                    opened + ".part " + opened + "\n");
  ::chmod(opener.c_str(), 0755);
  sandbox.setSetting("opener", opener);
  // Waits for the opener's result and removes it, so that the next call can only see the next run.
  // Each successful opening therefore needs exactly one call.
  const auto openedText = [&] {
    std::optional<std::string> text;
    EXPECT_TRUE(eventually([&] { return (text = os::readFile(opened)).has_value(); }));
    std::filesystem::remove(opened);
    return text.value_or("");
  };

  // The flag adds two parameters, after "?" when the URL has no query and after "&" when it has
  // one. They go before a fragment: "p?a=1#top" becomes "p?a=1&mv=product&mv2=tessel#top".
  for (const auto& [url, expected] :
       {std::pair{"https://h.invalid/p", "https://h.invalid/p?mv=product&mv2=tessel\n"},
        {"https://h.invalid/p?a=1#top", "https://h.invalid/p?a=1&mv=product&mv2=tessel#top\n"}}) {
    ASSERT_TRUE(ProcessUtils::OpenURL(url, true));
    EXPECT_EQ(openedText(), expected);
  }
  // Without the flag the URL arrives unchanged. The blank and the semicolon would split it if a
  // shell read it on the way, as would the quotes in the document's name below.
  ASSERT_TRUE(ProcessUtils::OpenURL("https://h.invalid/a b;c", false));
  EXPECT_EQ(openedText(), "https://h.invalid/a b;c\n");
  ASSERT_TRUE(ProcessUtils::OpenDocument("/docs/it's \"mine\".pdf"));
  EXPECT_EQ(openedText(), "/docs/it's \"mine\".pdf\n");

  // A text that the opener would take for one of its options never reaches it as one.
  ASSERT_TRUE(ProcessUtils::OpenDocument("-rf.pdf"));
  // A document can be rewritten as a path that starts with "./" and still name the same file; a
  // URL that starts with a dash is refused instead.
  EXPECT_EQ(openedText(), "./-rf.pdf\n");
  EXPECT_FALSE(ProcessUtils::OpenURL("--help", true));

  EXPECT_FALSE(ProcessUtils::OpenURL("", true));
  EXPECT_FALSE(ProcessUtils::OpenDocument(""));
  // An opener that does not exist makes both calls return false.
  sandbox.setSetting("opener", sandbox.path("usr/local/bin/none"));
  EXPECT_FALSE(ProcessUtils::OpenURL("https://h.invalid/", false));
  EXPECT_FALSE(ProcessUtils::OpenDocument("/docs/a.pdf"));
}

TEST(ProcessNameTest, OnlyAnExactAppEndingIsAnApp) {
  // The ending is compared with its case, and ".app" with nothing before it counts as well.
  for (const auto& [name, isApp] : {std::pair{"Foo.app", true}, {".app", true}, {"App.APP", false}, {".ap", false}}) {
    EXPECT_EQ(ifProcessNameOfTypeApp(name), isApp) << name;
  }
  // A failed lookup empties the output rather than keeping "kept". A successful one gives the full
  // path of the executable, not just its name.
  std::string path = "kept";
  EXPECT_FALSE(getProcessNameFromPID(-1, path));
  EXPECT_EQ(path, "");
  EXPECT_TRUE(getProcessNameFromPID(::getpid(), path));
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe"));
}

TEST_F(ProcessUtilsTest, FilesInUseAreTracedToTheirProcesses) {
  const std::string file = sandbox.writeFile("data/in-use", "x");
  sandbox.writeFile("data/sub/idle", "y");
  // The test itself holds the file open, so the expected user of the file is its own program.
  const os::Descriptor held(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");

  std::multimap<std::string, std::string> users{{"earlier", "kept"}};
  // Each hit adds a pair of file and program path, and entries from before the call stay.
  EXPECT_TRUE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(sandbox.path("data"), users, false));
  EXPECT_THAT(users, testing::UnorderedElementsAre(testing::Pair("earlier", "kept"), testing::Pair(file, self)));
  // An idle file and a missing folder both give false and add nothing, so the map still has its
  // two entries.
  EXPECT_FALSE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(sandbox.path("data/sub"), users, false));
  EXPECT_FALSE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(sandbox.path("missing"), users, false));
  EXPECT_EQ(users.size(), 2u);

  unsigned long long bytes = 0;
  EXPECT_TRUE(ProcessUtils::GetProcessRunningMemory(bytes));
  std::string user;
  // Success is 0 here, not true as with the calls around it.
  EXPECT_EQ(ProcessUtils::GetProcessUserName(user), 0);
  EXPECT_FALSE(user.empty());
}

}  // namespace

namespace {

TEST_F(ProcessUtilsTest, AnAppIsOpenedWithItsDocumentsAndAMissingOpenIsReported) {
  const std::string app = sandbox.path("Applications/Recorder.app");
  // This has to come before the installation below: as long as the sandbox has no usr/bin/open,
  // the launch must fail.
  EXPECT_FALSE(TamselUtils::ProcessUtils::LaunchAppViaOpen(app, {"record"}));

  ::chmod(sandbox.install("open", "usr/bin/open").c_str(), 0755);
  installProbe("Applications/Recorder.app/Contents/MacOS/Recorder");
  const std::string recorded = sandbox.path("recorded");
  ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchAppViaOpen(app, {"record", recorded, "a b.txt", "c;d"}));
  // The probe records one document per line, so "a b.txt" and "c;d" prove to have arrived whole.
  // Comparing the full text inside the poll also rides out a file that is still being written.
  EXPECT_TRUE(eventually([&] { return os::readFile(recorded) == "a b.txt\nc;d\n"; }));
  EXPECT_TRUE(log.contains(" -a"));
}

}  // namespace
