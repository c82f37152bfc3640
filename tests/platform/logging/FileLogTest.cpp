/*
 * Drives the file log from end to end: a Logger call passes through LoggingCore to the
 * LogTargetDefault registered under the same identifier, and the test reads the resulting file
 * back and compares its lines. The base fixture owns a folder in the sandbox and the targets made
 * by addTarget, which have to be unregistered before they are destroyed. Two further fixtures
 * build on it, one with a folder that the user nobody may write, the other with a folder of dated
 * segments. A file of 10 MiB already counts as full and registration checks the size, so many
 * tests fill the file first and let registration do the cut.
 */
#include <fcntl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "os/Clock.h"
#include "os/ConsoleUser.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/BinaryLock.h"
#include "platform/logging/LogFileUtils.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/Logger.h"
#include "platform/logging/LoggingCore.h"
#include "tests/platform/logging/LogFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/OtherUser.h"
#include "tests/support/RootTest.h"

namespace {

using namespace tamsel;
using testing::ElementsAre;
using testing::HasSubstr;

// LoggingCore pairs loggers with targets by this string, so a Logger made with another identifier
// writes nothing to the fixture's targets.
constexpr const char* kIdentifier = "FileLogTest";
// The stalled-writers test passes this number with the log's path to get the very lock its writers
// wait for; with another number it would count no waiters.
constexpr int kLockProject = 11;  // that of the log files' locks

/// A target for "VAV.log" in a folder of the test's own, registered while it lives.
class FileLogTest : public RootTest {
protected:
  FileLogTest() : folder(sandbox.path("logs")), path(folder + "/VAV.log") {
    std::filesystem::create_directories(folder);
  }

  // The body runs before the members are destroyed, so the core lets go of its raw pointers while
  // the targets still live.
  ~FileLogTest() override {
    for (auto& target : targets) LoggingCore::getInstance()->unregisterTarget(target.get());
    // The lock is a System V semaphore set, which stays in the kernel after the process ends
    // unless it is removed.
    logfiles::removeLockOf(path);
  }

  // Gives the target its level and file, then registers it, which may already cut a full file. The
  // reference stays good when later calls grow the vector, because the vector holds pointers and
  // not the targets themselves. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  LogTargetDefault& addTarget(int level = INFO, const char* identifier = kIdentifier) {
    auto& target = *targets.emplace_back(std::make_unique<LogTargetDefault>(identifier));
    target.setLogLevel(level);
    EXPECT_TRUE(target.setLogFile("VAV.log", folder.c_str()));
    EXPECT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
    return target;
  }

  // Reads the file afresh on each call and keeps the last part of each line, the message; time,
  // level and the other parts are dropped.
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    for (const auto& line : logfiles::read(path).lines) result.push_back(logfiles::parts(line).back());
    return result;
  }

  std::string logsFolder() const { return sandbox.path("home/Library/Logs"); }

  /// Holds the library's clock at the start of a second, so that every date and stamp the test and the target make
  /// name one day and one second: a second of the clock now lasts longer than any test may run.
  static void holdTheClock() {
    // Slowed first, so that the clock does not run on between reading the time and advancing it.
    // With 42 ms past the second it is moved by 958 ms; exactly on a second it is moved by a full
    // 1000 ms, which again is the start of one.
    os::Clock::setSpeed(os::Clock::kSlowest);
    os::Clock::advance(std::chrono::milliseconds(1000 - os::Clock::unixMilliseconds() % 1000));
  }

  /// The name that a cut now gives the segment.
  std::string segmentNow() const {
    // The stamp is put into the string in place, so a copy is passed. The name matches a later cut
    // only while the clock is held within the same second.
    std::string segment = path;
    appendTimeStampToFile(segment);
    return segment;
  }

  std::vector<std::string> segments() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The space after the name tells segments from the live "VAV.log" and from "VAV-old.txt".
      if (entry.path().filename().string().starts_with("VAV ")) found.push_back(entry.path().string());
    }
    return found;
  }

  static mode_t modeOf(const std::string& file) {
    struct stat status {};
    // Does not follow a link, so a link put in place of the file shows its own mode and not that
    // of its destination. A missing file gives 0.
    return ::lstat(file.c_str(), &status) == 0 ? status.st_mode & ALLPERMS : 0;
  }

  // Must stay declared before path, whose initialiser reads it: members are initialised in the
  // order of their declaration, not in that of the constructor's list.
  const std::string folder;
  const std::string path;
  std::vector<std::unique_ptr<LogTargetDefault>> targets;
};

// Parts 0 and 1 are the time and the level, 2 to 5 come from the Logger, 6 and 7 are the source
// and its detail, 8 and 9 the thread and the effective user, and 10 is the message. A null field
// leaves its place empty and does not shift the others.
TEST_F(FileLogTest, ALineHasElevenPartsInOrder) {
  addTarget();
  Logger logger(kIdentifier, "session", "domain", nullptr, "component");
  logger.error("Source", "Could not find %s", "manifest");
  LoggingCore::getInstance()->log(kIdentifier, ERROR, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  "all fields null", 1'766'212'731'042);

  const auto lines = logfiles::read(path);
  ASSERT_EQ(lines.lines.size(), 2u);
  ASSERT_TRUE(lines.endsWhole);
  const auto first = logfiles::parts(lines.lines[0]);
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ(first[1], "[ERROR]");
  EXPECT_THAT(std::vector(first.begin() + 2, first.begin() + 8),
              ElementsAre("session", "domain", "", "component", "Source", ""));
  EXPECT_EQ(first[8], std::to_string(::gettid()));
  EXPECT_EQ(first[9], std::to_string(::geteuid()));
  EXPECT_EQ(first[10], "Could not find manifest");

  // The time given is 42 ms past a whole second, hence ":042" with its leading zero. The seven
  // bars enclose six empty parts, one for each null argument.
  EXPECT_THAT(lines.lines[1], HasSubstr(":042 | [ERROR] |  |  |  |  |  |  | "));
  EXPECT_THAT(lines.lines[1], testing::EndsWith(" | all fields null"));
}

// A token with a payload replaces the whole message, while an element loses only its content.
// Element names match in either case and also behind a prefix such as "proxy-", but a tag with an
// attribute is left alone, and so is a closing tag that comes before its opening one.
TEST_F(FileLogTest, TokensAndCredentialElementsNeverReachTheFile) {
  addTarget();
  const std::string longPlain(5000, 'x');
  // Messages end at 4094 characters. The 4080 letters and the 10 of the opening tag leave room for
  // 4 more, so the written line ends in four asterisks with no closing tag.
  const std::string cutPassword = std::string(4080, 'a') + "<password>" + std::string(100, 's') + "</password>";
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"token eyJhbGci.eyJzdWIi.sig", "Found access/device token. Log skipped."},
      {"eyJ alone, no payload", "eyJ alone, no payload"},
      {"<Password>secret</PASSWORD> kept", "<Password>****</PASSWORD> kept"},
      {"<password></password>", "<password></password>"},
      {"<user>a</user> and <user>b</user>", "<user>****</user> and <user>****</user>"},
      {"</user>x<user>name</user>", "</user>x<user>****</user>"},
      {"<user id=\"1\">name</user>", "<user id=\"1\">name</user>"},
      {"<proxy-user>u</proxy-user><proxypass>p</proxypass>",
       "<proxy-user>****</proxy-user><proxypass>****</proxypass>"},
      {longPlain, std::string(4094, 'x')},
      {cutPassword, std::string(4080, 'a') + "<password>****"},  // its closing tag was cut off
  };
  Logger logger(kIdentifier);
  // Passed as an argument and not as the format, so that nothing in a message can be taken for a
  // conversion.
  for (const auto& test : cases) logger.info("%s", test.message.c_str());

  const auto written = messages();
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t index = 0; index < written.size(); ++index) EXPECT_EQ(written[index], cases[index].written) << index;
}

// Of the six calls, the first target takes three: the warning with a null source, level 45 and the
// error. Level 45 lies between WARN and ERROR, so the strict target drops it, and having no name
// of its own it is labelled "[ALL]". The logWarn call without a source writes nothing, although
// its level would pass.
TEST_F(FileLogTest, LevelsFilterByNumberAndTheFacadeNeedsItsArguments) {
  addTarget(WARN);
  auto& strict = *targets.emplace_back(std::make_unique<LogTargetDefault>("strict"));
  strict.setLogLevel(ERROR);
  ASSERT_TRUE(strict.setLogFile("strict.log", folder.c_str()));
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&strict));

  Logger logger(kIdentifier);
  Logger strictLogger("strict");
  for (Logger* each : {&logger, &strictLogger}) {
    each->info("dropped below the level");
    each->info(nullptr);
    each->warn(nullptr, "warned");
    each->log(static_cast<Log_Level>(45), "src", "det", "odd level");
    each->logWarn("C", nullptr, "needs a source");
    each->logError("C", "S", "given component");
  }

  const auto lines = logfiles::read(path).lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(logfiles::parts(lines[0]),
              ElementsAre(testing::_, "[WARN]", "", "", "", "", "", "", testing::_, testing::_, "warned"));
  EXPECT_THAT(logfiles::parts(lines[1]),
              ElementsAre(testing::_, "[ALL]", "", "", "", "", "src", "det", testing::_, testing::_, "odd level"));
  EXPECT_THAT(logfiles::parts(lines[2]),
              ElementsAre(testing::_, "[ERROR]", "", "", "", "C", "S", "", testing::_, testing::_, "given component"));
  const auto strictLines = logfiles::read(folder + "/strict.log").lines;
  ASSERT_EQ(strictLines.size(), 1u);
  EXPECT_THAT(strictLines[0], testing::EndsWith("given component"));
  // The fixture's destructor removes the lock of "VAV.log" only, so a test that logs to another
  // file has to remove that file's lock itself.
  logfiles::removeLockOf(folder + "/strict.log");
}

// A C variable argument list can be walked only once, so a second target that read a used-up list
// would print garbage. Both targets write to the same file, hence the message appears twice.
TEST_F(FileLogTest, TwoTargetsUnderOneIdentifierEachFormatTheSameValues) {
  addTarget(TRACE);
  addTarget(TRACE);
  Logger(kIdentifier).logTrace("C", "%s=%d", "value", 42);
  EXPECT_THAT(messages(), ElementsAre("value=42", "value=42"));
}

TEST_F(FileLogTest, LinesOfManyThreadsNeverMix) {
  addTarget();
  Logger logger(kIdentifier);
  constexpr int kThreads = 4, kLines = 200;
  {
    // The threads join when this block closes, so the file is read only after all 800 lines are
    // written.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      // The thread number is captured by value, since the loop changes its variable while earlier
      // threads are still running.
      threads.emplace_back([&, thread] {
        for (int line = 0; line < kLines; ++line) logger.error("T", "thread %d line %d %s", thread, line, "payload");
      });
    }
  }
  const auto lines = logfiles::read(path);
  ASSERT_EQ(lines.lines.size(), size_t{kThreads * kLines});
  for (const auto& line : lines.lines) {
    // The expression has to match the whole message, so a piece of another thread's line at either
    // end fails the test as well.
    EXPECT_THAT(logfiles::parts(line).back(), testing::MatchesRegex("thread [0-9] line [0-9]+ payload"));
  }
}

TEST_F(FileLogTest, WritersStalledOnTheirFileHoldUpNeitherRegistrationNorTheLinesOfOtherTargets) {
  addTarget();
  // Another process holds the file's lock: eight writers wait for it inside their lines.
  BinaryLock holder;
  // Path and project number are those the target uses, so this is the same lock and not a second
  // one beside it.
  ASSERT_TRUE(holder.create(path, kLockProject));
  ASSERT_TRUE(holder.wait());
  Logger logger(kIdentifier);
  std::vector<std::jthread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&](const std::stop_token& stop) {
      while (!stop.stop_requested()) logger.error("T", "line of a writer");
    });
  }
  // GETNCNT counts those waiting for the semaphore to rise. The test goes on only when all eight
  // writers are blocked; otherwise the registration below might slip in before they stall and
  // prove nothing.
  ASSERT_TRUE(eventually([&] { return ::semctl(holder.id(), 1, GETNCNT) == 8; }));

  const std::string otherFolder = sandbox.path("other");
  std::filesystem::create_directories(otherFolder);
  LogTargetDefault other("FileLogTest.other");
  ASSERT_TRUE(other.setLogFile("Other.log", otherFolder.c_str()));
  auto* core = LoggingCore::getInstance();
  const auto registerWriteAndUnregister = [&] {
    bool done = core->registerTarget(&other);
    Logger("FileLogTest.other").error("T", "line of another target");
    // The unregister call stands on the left of && so that it runs even if registration failed;
    // the core must not keep a pointer to this local target.
    return core->unregisterTarget(&other) && done;
  };
  // Runs on a thread of its own, so that a registration that hangs shows up as a timeout and does
  // not block the test here.
  auto stalled = std::async(std::launch::async, registerWriteAndUnregister);
  const bool stalledInTime = stalled.wait_for(5s) == std::future_status::ready;
  // The lock has to be free before the writers are joined, for a writer that still waits for it
  // cannot see its stop request.
  holder.release();
  if (!stalledInTime) writers.clear();  // so that the registration can end
  EXPECT_TRUE(stalledInTime);
  EXPECT_TRUE(stalled.get());
  EXPECT_EQ(logfiles::read(otherFolder + "/Other.log").lines.size(), 1u);

  // The same while the writers run freely.
  auto busy = std::async(std::launch::async, [&] {
    bool done = true;
    // The call comes before && so that all 20 rounds run even after one has failed.
    for (int i = 0; i < 20; ++i) done = registerWriteAndUnregister() && done;
    return done;
  });
  const bool busyInTime = busy.wait_for(5s) == std::future_status::ready;
  writers.clear();
  EXPECT_TRUE(busyInTime);
  EXPECT_TRUE(busy.get());
  // One line from the round with stalled writers and 20 from the rounds with busy ones.
  EXPECT_EQ(logfiles::read(otherFolder + "/Other.log").lines.size(), 21u);
  EXPECT_FALSE(messages().empty());
  holder.finalize();
  logfiles::removeLockOf(otherFolder + "/Other.log");
}

TEST_F(FileLogTest, NoProgramThatTheProcessRunsInheritsTheLogFile) {
  addTarget();
  std::vector<int> closedOnExec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    // A descriptor can be closed between being listed and being read, so a failed read is no error
    // here; its empty result differs from the path and is skipped.
    if (std::filesystem::read_symlink(entry.path(), ignored) != path) continue;
    const int fd = std::stoi(entry.path().filename().string());
    closedOnExec.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  // Checks two things at once: exactly one descriptor is open on the log, and it has the
  // close-on-exec flag.
  EXPECT_THAT(closedOnExec, ElementsAre(1));
}

TEST_F(FileLogTest, RegistrationCountsOneReferenceAndClosesOnTheLastUnregister) {
  auto target = std::make_unique<LogTargetDefault>(kIdentifier);
  ASSERT_TRUE(target->setLogFile("VAV.log", folder.c_str()));
  auto* core = LoggingCore::getInstance();
  EXPECT_TRUE(core->registerTarget(target.get()));
  // Registering the same target again succeeds without adding a reference, so the single
  // unregister below is enough to close the stream.
  EXPECT_TRUE(core->registerTarget(target.get()));
  EXPECT_EQ(target->getRefCount(), 1u);
  EXPECT_TRUE(target->isStreamOpen());

  // Unregistering under an identifier the core has no list for counts as done. If the list exists
  // but does not hold this very object, the call fails, so targets are told apart by address and
  // not by name.
  LogTargetDefault stranger("no such list");
  EXPECT_TRUE(core->unregisterTarget(&stranger));
  LogTargetDefault sameName(kIdentifier);
  EXPECT_FALSE(core->unregisterTarget(&sameName));
  EXPECT_FALSE(core->registerTarget(nullptr));

  EXPECT_TRUE(core->unregisterTarget(target.get()));
  EXPECT_FALSE(target->isStreamOpen());
  Logger(kIdentifier).info("nowhere to go");
  EXPECT_TRUE(messages().empty());
  logfiles::removeLockOf(path);
}

TEST_F(FileLogTest, ALinkAtTheFileIsReplacedAndALinkedFolderRefused) {
  const std::string outside = sandbox.writeFile("outside/victim.log", "untouched");
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(outside, path);
  // The link itself gives way to a plain file. Were it followed, the line would end up in the file
  // outside the folder.
  addTarget();
  Logger(kIdentifier).info("into a plain file");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_THAT(messages(), ElementsAre("into a plain file"));
  EXPECT_EQ(os::readFile(outside), "untouched");

  std::filesystem::create_directory_symlink(sandbox.path("outside"), sandbox.path("linked"));
  LogTargetDefault below("below");
  // A folder that is itself a link is refused when the file is set, and a target left without a
  // file cannot be registered afterwards.
  EXPECT_FALSE(below.setLogFile("VAV.log", sandbox.path("linked").c_str()));
  EXPECT_FALSE(LoggingCore::getInstance()->registerTarget(&below));
}

// A marker works by being there, as the files are empty. "VAV.debug" and "vendle.debug" bring the
// level down to 20 and "VAV.trace" to 10, but none raises it: asked for 10 with a debug marker,
// the target stays at 10. "vendle.trace" does not count here; in the log's own folder that name is
// the flag file for keeping segments.
TEST_F(FileLogTest, MarkerFilesInTheUsersLogsFolderLowerTheLevel) {
  const struct {
    std::vector<std::string> markers;
    int asked;
    int level;
  } cases[] = {
      {{}, 30, 30},
      {{"VAV.debug"}, 30, 20},
      {{"VAV.debug", "VAV.trace"}, 30, 10},
      {{"VAV.debug", "vendle.trace"}, 30, 20},
      {{"vendle.debug"}, 10, 10},
      {{"vendle.debug"}, 60, 20},
      {{"VAV.debug"}, 20, 20},
  };
  for (const auto& test : cases) {
    std::filesystem::remove_all(logsFolder());
    for (const auto& marker : test.markers) sandbox.writeFile(logsFolder() + "/" + marker, "");
    LogTargetDefault target(kIdentifier);
    ASSERT_TRUE(target.setLogFile("VAV.log", folder.c_str()));
    target.setLogLevel(test.asked);
    EXPECT_EQ(target.getLogLevel(), test.level) << testing::PrintToString(test.markers) << " " << test.asked;
  }
}

// A name with a folder in it is refused and the target then cannot be registered. A null name
// keeps the default "Tamsel.log", and leaving out the folder selects the one below the user's logs
// folder. Setting the file already creates it, before any registration.
TEST_F(FileLogTest, TheFileNameMustBeBareAndTheDefaultFolderIsTheProducts) {
  LogTargetDefault nested(kIdentifier);
  EXPECT_FALSE(nested.setLogFile("sub/VAV.log", ""));
  EXPECT_FALSE(LoggingCore::getInstance()->registerTarget(&nested));

  LogTargetDefault kept(kIdentifier);
  EXPECT_TRUE(kept.setLogFile(nullptr, folder.c_str()));
  EXPECT_EQ(kept.getFilePath(), folder + "/Tamsel.log");
  EXPECT_TRUE(std::filesystem::exists(folder + "/Tamsel.log"));

  LogTargetDefault byDefault(kIdentifier);
  EXPECT_TRUE(byDefault.setLogFile("Ferrule.log"));
  EXPECT_EQ(byDefault.getFilePath(), logsFolder() + "/Starloom/Orrin/Ferrule.log");
  EXPECT_TRUE(std::filesystem::exists(byDefault.getFilePath()));
}

TEST_F(FileLogTest, TheDefaultFolderIsHandedToTheConsoleUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // Has to be set before setLogFile, which makes the folders and hands them over in the same call.
  sandbox.setSetting("consoleUser", "nobody");
  const auto user = os::consoleUser();
  ASSERT_TRUE(user);
  LogTargetDefault target(kIdentifier);
  ASSERT_TRUE(target.setLogFile("Ferrule.log"));
  // Both folders made on the way have to change hands, not just the innermost: the user needs full
  // rights on each to manage the files below.
  for (const std::string& made : {logsFolder() + "/Starloom", logsFolder() + "/Starloom/Orrin"}) {
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_uid, user->userId) << made;
    EXPECT_EQ(status.st_gid, user->groupId) << made;
    EXPECT_EQ(status.st_mode & S_IRWXU, S_IRWXU) << made;
  }
}

TEST_F(FileLogTest, FileHelpersFollowTheirPathRules) {
  std::string extension;
  // The extension is whatever follows the dot, even across a slash, so callers should pass a file
  // name if a folder may contain a dot.
  EXPECT_TRUE(getFileExtension("a.b/c", extension));
  EXPECT_EQ(extension, "b/c");
  EXPECT_FALSE(getFileExtension("abc", extension));

  std::string segment = "/logs/VAV.log";
  appendTimeStampToFile(segment);
  EXPECT_THAT(segment, testing::MatchesRegex("/logs/VAV [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.log"));

  // A copy that cannot read or write all of its bytes is a failure.
  const std::string source = sandbox.writeFile("copy/source", std::string(10000, 'c'));
  EXPECT_TRUE(copyContentOfFileToFile(source, sandbox.path("copy/copied"), false));
  EXPECT_EQ(os::readFile(sandbox.path("copy/copied")), std::string(10000, 'c'));
  // A folder can be opened for reading but reading it fails, so the failure has to come from the
  // read and not from the open.
  EXPECT_FALSE(copyContentOfFileToFile(sandbox.path("copy"), sandbox.path("copy/from-folder"), false));
  // This device opens normally and refuses the bytes with "no space left", so the copy has to
  // check its writes to notice.
  EXPECT_FALSE(copyContentOfFileToFile(source, "/dev/full", true));
  EXPECT_TRUE(copyContentOfFileToFile(source, sandbox.path("copy/vouched"), true));
  EXPECT_EQ(os::readFile(sandbox.path("copy/vouched")), std::string(10000, 'c'));
  // The last argument caps the copy: 5000 of the 10000 bytes arrive, and stopping there counts as
  // success.
  EXPECT_TRUE(copyContentOfFileToFile(source, sandbox.path("copy/head"), false, 5000));
  EXPECT_EQ(os::readFile(sandbox.path("copy/head")), std::string(5000, 'c'));
  EXPECT_FALSE(copyContentOfFileToFile(sandbox.path("copy/missing"), sandbox.path("copy/x"), false));
}

TEST_F(FileLogTest, AFullFileIsCutIntoASegmentAndStartsAgainWithTheHeader) {
  // Exactly 10 MiB, the smallest size used here that triggers a cut.
  const std::string before(10 * 1024 * 1024, 'o');
  sandbox.writeFile(path, before);
  auto& target = addTarget();
  // Registration already checked the size.
  EXPECT_TRUE(target.isHeaderPending());
  Logger logger(kIdentifier);
  logger.info("first after the cut");
  logger.info("no second header");

  // Anything besides the live file is counted, so a leftover temporary file would fail the test
  // too.
  std::vector<std::string> segments;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != "VAV.log") segments.push_back(entry.path().string());
  }
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(os::readFile(segments[0]), before);
  // The header goes out with the first line after the cut and only once: a row of 78 asterisks,
  // the entries in the order of their keys, and a second row.
  EXPECT_THAT(messages(),
              ElementsAre(std::string(78, '*'), testing::StartsWith("Bit: "), testing::StartsWith("OS Locale: "),
                          testing::StartsWith("OS Name: "), testing::StartsWith("OS Version: "), std::string(78, '*'),
                          "first after the cut", "no second header"));
}

TEST_F(FileLogTest, TheFlagFileKeepsEverySegmentOnlyWhenItHoldsExactlyItsWord) {
  std::string today;
  ASSERT_TRUE(getOffSetDate(today, 0));
  // Registration cuts the full file, which adds a fourth segment to the three old ones. With the
  // exact word all four stay; one added newline makes the flag void and only the two newest are
  // left.
  for (const auto& [flag, segmentsLeft] : {std::pair{"jbfldrnc", 4u}, {"jbfldrnc\n", 2u}}) {
    SCOPED_TRACE(flag);
    // Clears the segments and the flag of the previous round, which would otherwise be counted
    // again. The target of that round is already gone by then.
    std::filesystem::remove_all(folder);
    for (const char* time : {"00-00-01", "00-00-02", "00-00-03"}) {
      sandbox.writeFile(folder + "/VAV " + today + " " + time + ".log", "old");
    }
    sandbox.writeFile(folder + "/vendle.trace", flag);
    sandbox.writeFile(path, std::string(10 * 1024 * 1024, 'f'));
    auto& target = addTarget();
    size_t segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      segments += entry.path().filename().string().starts_with("VAV ");
    }
    EXPECT_EQ(segments, segmentsLeft);
    // Unregistered before it is destroyed, as the core holds only its address; the fixture's
    // destructor then finds no target left to unregister.
    LoggingCore::getInstance()->unregisterTarget(&target);
    targets.clear();
  }
}

TEST_F(FileLogTest, AHeaderIsWrittenAloneOrFoldedIntoTheDefault) {
  std::string utilities;
  ASSERT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, utilities));
  // Written before the target is made, since the target's default header takes the version from
  // it.
  sandbox.writeFile(utilities + "/Orrin/Starloom.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
                    "<string>7.1.2</string></dict></plist>");
  auto& target = addTarget();
  EXPECT_EQ(target.getDefaultHeader().entries.at("Orrin Version: "), "7.1.2");
  Logger logger(kIdentifier);
  // With false as its last value the header is written by itself and the target's default stays as
  // it was. The entries come out sorted by key, "a: " before "b: ", whatever their order here.
  stLogHeader alone{"begin", {{"b: ", "2"}, {"a: ", "1"}}, "", false};
  logger.logHeader(&alone);
  EXPECT_THAT(messages(), ElementsAre("begin", "a: 1", "b: 2"));

  // With true it is merged into the target's default header, which is then written whole: "Bit: "
  // is overwritten, "Extra: " is added, the end line is replaced and the row of asterisks at the
  // start stays.
  stLogHeader folded{"", {{"Bit: ", "128"}, {"Extra: ", "x"}}, "end", true};
  logger.logHeader(&folded);
  const auto& header = target.getDefaultHeader();
  EXPECT_EQ(header.beginLine, std::string(78, '*'));
  EXPECT_EQ(header.endLine, "end");
  EXPECT_EQ(header.entries.at("Bit: "), "128");
  EXPECT_EQ(header.entries.at("Extra: "), "x");
  EXPECT_EQ(messages().back(), "end");
  // Three lines of the lone header, then the begin and end lines of the merged one and a line for
  // each of its entries.
  EXPECT_EQ(messages().size(), 3u + 2 + header.entries.size());
}

// The check goes by the time of the line before. At 901 s the first warning still finds 899 s and
// goes to the old file; the second finds 901 s, cuts the file and is the only line in the new one.
TEST_F(FileLogTest, TheSizeIsCheckedOnlyOnceAQuarterHourOfLinesHasPassed) {
  // Line times are whole seconds: the clock all but stands, from the start of a second, so that only the test moves it.
  os::Clock::setSpeed(os::Clock::kSlowest);
  os::Clock::advance(std::chrono::milliseconds(1000 - os::Clock::unixMilliseconds() % 1000));
  auto& target = addTarget(WARN);
  Logger logger(kIdentifier);
  logger.warn("S", "before the file grew");
  {
    // Grows the file through a handle of the test's own, behind the target's back, so only a check
    // of the size on disk can notice it.
    std::FILE* grow = std::fopen(path.c_str(), "a");
    const std::string filler(10 * 1024 * 1024, 'g');
    std::fwrite(filler.data(), 1, filler.size(), grow);
    std::fclose(grow);
  }
  logger.warn("S", "within the interval");
  os::Clock::advance(std::chrono::seconds(899));
  logger.warn("S", "still within it");
  logger.warn("S", "the last line within it");
  // The file has been over its limit for three lines by now, yet no cut has happened.
  EXPECT_FALSE(target.isHeaderPending());
  os::Clock::advance(std::chrono::seconds(2));
  logger.warn("S", "its time is past the interval");
  logger.warn("S", "this one checks");
  // The header is written at INFO, which this target does not let through.
  EXPECT_FALSE(target.isHeaderPending());
  EXPECT_THAT(messages(), ElementsAre("this one checks"));
}

TEST_F(FileLogTest, NoFifoAtANameOfTheLogHoldsRegistrationUp) {
  holdTheClock();
  const std::string fifo = sandbox.path("fifo");
  const std::string flag = folder + "/vendle.trace";
  // Worked out once for all cases, which is possible only because the held clock makes each
  // round's cut fall in this same second.
  const std::string segment = segmentNow();
  const struct {
    const char* what;
    std::string at;
    bool linked;
    bool registers;
  } cases[] = {
      {"a FIFO at the live file", path, false, false},
      {"a link to a FIFO at the live file", path, true, true},  // the link is replaced by a plain file
      {"a FIFO at the flag file", flag, false, true},
      {"a link to a FIFO at the flag file", flag, true, true},
      {"a FIFO at the segment's name", segment, false, true},
      {"a link to a FIFO at the segment's name", segment, true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A full file makes registration go through the cut, which is what reads the flag file and
    // creates the segment. If the live file is itself the subject, there is nothing to fill.
    if (test.at != path) sandbox.writeFile(path, std::string(10 * 1024 * 1024, 'f'));
    hostile::makeFifo(fifo);
    if (test.linked) {
      std::filesystem::create_symlink(fifo, test.at);
    } else {
      hostile::makeFifo(test.at);
    }
    // The result is ignored because a FIFO at the live file may be turned down here or at
    // registration; the test only looks at the latter.
    LogTargetDefault target(kIdentifier);
    (void)target.setLogFile("VAV.log", folder.c_str());
    bool registered = false;
    // Opening a FIFO normally blocks until its other end is opened, so a plain call might not
    // return. The helper is given the FIFO itself, even where the log's name is a link to it.
    ASSERT_TRUE(hostile::endsDespiteFifo([&] { registered = LoggingCore::getInstance()->registerTarget(&target); },
                                         test.linked ? fifo : test.at));
    EXPECT_EQ(registered, test.registers);
    if (!registered) continue;
    Logger(kIdentifier).warn("S", "written");
    EXPECT_EQ(messages().back(), "written");
    // The planted FIFO or link must have made way for a regular file that holds the complete copy.
    if (test.at == segment) {
      ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(segment)));
      EXPECT_EQ(std::filesystem::file_size(segment), 10u * 1024 * 1024);
    }
    LoggingCore::getInstance()->unregisterTarget(&target);
    logfiles::removeLockOf(path);
  }
}

/// A folder for the log that another user, nobody, may write, as the console user may write a folder handed over to
/// them, and a file of root's outside it that nobody may neither read nor write.
class SharedLogFolderTest : public FileLogTest {
protected:
  // A skip here keeps the test body from running, but the members are already built and the
  // fixture's destructor still runs.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process of another user";
    hostile::openToOthers(sandbox.root(), folder);
    ::chmod(victim.c_str(), 0600);
    ASSERT_TRUE(target.setLogFile("VAV.log", folder.c_str()));
  }

  void expectVictimUntouched() const {
    // An unreadable file counts as empty and so fails the comparison. The report shows 40
    // characters at most, as the file could have received a whole segment of 10 MiB.
    const std::string content = os::readFile(victim).value_or("");
    EXPECT_TRUE(content == "root's own") << content.size() << " bytes: " << content.substr(0, 40);
    EXPECT_EQ(modeOf(victim), 0600u);
  }

  const std::string victim = sandbox.writeFile("private/victim", "root's own");
  const std::string planted = folder + "/planted";
  LogTargetDefault target{kIdentifier};
};

TEST_F(SharedLogFolderTest, LinksRenamedOverTheSegmentsNameNeverTakeTheCutOutOfTheFolder) {
  holdTheClock();
  const std::string segment = segmentNow();
  // Renaming replaces the name in one step, so a link can appear there between a look at the name
  // and its use. The results are ignored, since a round that fails is simply followed by the next.
  const hostile::AttackerLoop attacker([&] {
    (void)::symlink(victim.c_str(), planted.c_str());
    (void)::rename(planted.c_str(), segment.c_str());
  });
  const std::string full = "nobody's line\n" + std::string(10 * 1024 * 1024, 'n');
  int cuts = 0;
  for (int round = 0; round < 20; ++round) {
    sandbox.writeFile(path, full);
    target.SegmentLogFile(true);
    // A cut leaves the live file empty. How many of the 20 succeed depends on the race, so the
    // number is recorded and not checked; what counts is that the file outside stays as it was.
    cuts += std::filesystem::file_size(path) == 0;
  }
  // Had the loop ended early, the rounds would have met no links and the result would mean
  // nothing.
  EXPECT_TRUE(attacker.running());
  expectVictimUntouched();
  RecordProperty("cuts", cuts);
}

TEST_F(SharedLogFolderTest, ALinkRenamedOverANewLogFileNeverGetsItsMode) {
  const hostile::AttackerLoop attacker([&] {
    (void)::symlink(victim.c_str(), planted.c_str());
    (void)::rename(planted.c_str(), path.c_str());
  });
  // Removing the log first makes the target create it anew each time, which is the moment a link
  // can slip in. New log files get mode 0666, so a change of mode that followed the link would
  // show on the file outside, which has 0600.
  for (int round = 0; round < 300; ++round) {
    ::unlink(path.c_str());
    LogStream stream;
    // Failing to get a stream is allowed when a link wins the race; writing through that link is
    // not.
    if (target.SetStreamHandle(stream)) (void)std::fputs("root's line\n", stream.get());
  }
  EXPECT_TRUE(attacker.running());
  expectVictimUntouched();
}

TEST_F(SharedLogFolderTest, AFileFarPastItsLimitOrFarLongerThanItsBlocksIsEmptiedWithoutACopy) {
  constexpr off_t kLimit = 10 * 1024 * 1024;
  const std::string block(1024 * 1024, 'd');
  // Writes blocks of 1 MiB and a shorter last one: four times the limit plus one byte takes 40
  // blocks and a single byte. The file is opened without O_CREAT, so it must already exist with a
  // mode that lets nobody write.
  const auto append = [&](off_t length) {
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND);
    bool written = file >= 0;
    for (off_t done = 0; written && done < length; done += static_cast<off_t>(block.size())) {
      const auto part = static_cast<size_t>(std::min<off_t>(length - done, static_cast<off_t>(block.size())));
      written = ::write(file, block.data(), part) == static_cast<ssize_t>(part);
    }
    return written && ::close(file) == 0;
  };
  // Whether the content is copied depends on length and on blocks in use. The sparse file is 3 GiB
  // long but takes up hardly any blocks, and 41943041 bytes are one too many, so both are emptied
  // without a copy. Exactly 41943040 bytes are still copied.
  const struct {
    const char* what;
    std::function<bool()> grow;  // as nobody
    bool copied;
  } cases[] = {
      {"a sparse file of 3 GiB", [&] { return ::truncate(path.c_str(), off_t{3} << 30) == 0; }, false},
      {"a dense file past four times the limit", [&] { return append(4 * kLimit + 1); }, false},
      {"a dense file of four times the limit", [&] { return ::truncate(path.c_str(), 0) == 0 && append(4 * kLimit); },
       true},
      {"a dense file just past the limit",
       [&] {
         const int file = ::open(path.c_str(), O_WRONLY | O_APPEND);
         return file >= 0 && ::write(file, "nobody's line\n", 14) == 14 && ::close(file) == 0;
       },
       true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Leaves no segment of an earlier case, so that the count below shows this cut alone.
    for (const auto& segment : segments()) std::filesystem::remove(segment);
    std::filesystem::remove(path);
    LogStream created;
    // The target creates the file itself, which gives it the mode 0666 that the other user needs
    // for growing it.
    ASSERT_TRUE(target.SetStreamHandle(created));
    created.reset();
    ASSERT_EQ(modeOf(path), 0666u);
    if (test.copied) sandbox.writeFile(path, std::string(kLimit + 1, 'c'));
    ASSERT_EQ(asNobody(test.grow), 0);
    // Measured before registration, which empties the file; both the segment's size and the notice
    // are compared with it.
    const auto length = static_cast<std::uintmax_t>(std::filesystem::file_size(path));

    auto& registered = addTarget();
    EXPECT_TRUE(registered.isHeaderPending());
    EXPECT_EQ(segments().size(), test.copied ? 1u : 0u);
    if (test.copied) {
      EXPECT_EQ(std::filesystem::file_size(segments().at(0)), length);
    }
    Logger(kIdentifier).info("after the cut");
    const auto written = messages();
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.back(), "after the cut");
    // Without a copy, a notice with the lost length stands between the header and the first
    // message. Otherwise the header's closing row of asterisks comes right before the message.
    if (!test.copied) {
      EXPECT_THAT(written[written.size() - 2], testing::StartsWith("The log file was emptied without a copy: it held " +
                                                                   std::to_string(length) + " bytes, "));
    } else {
      EXPECT_EQ(written[written.size() - 2], std::string(78, '*'));
    }
    LoggingCore::getInstance()->unregisterTarget(&registered);
    targets.clear();
    logfiles::removeLockOf(path);
  }
}

TEST_F(FileLogTest, ASegmentThatCannotBeWrittenWholeIsRemovedAndTheFileStaysUncut) {
  holdTheClock();
  const std::string full(10 * 1024 * 1024, 'w');
  sandbox.writeFile(path, full);
  {
    // No file can grow past 1 MiB while this object lives, so copying the 10 MiB breaks off
    // partway, as on a full disk. The block ends the limit before the second attempt.
    const FileSizeLimit diskFull(1024 * 1024);
    auto& target = addTarget();
    EXPECT_TRUE(target.isHeaderPending());
    EXPECT_THAT(segments(), testing::IsEmpty());
    // The live file may be emptied only after a complete copy, so here it keeps its full length
    // and the partial segment is gone.
    EXPECT_EQ(std::filesystem::file_size(path), full.size());
    LoggingCore::getInstance()->unregisterTarget(&target);
    targets.clear();
  }
  // With the limit lifted, registering again cuts the same file, and the segment's name, still the
  // same in the held second, is free because the partial one was removed.
  addTarget();
  ASSERT_EQ(segments().size(), 1u);
  EXPECT_EQ(os::readFile(segments()[0]), full);
}

/// Retention and renaming over the live file "VAV.log", segments dated today, yesterday and three days ago, and two
/// files beside them.
class LogRetentionTest : public FileLogTest {
protected:
  LogRetentionTest() {
    // Held before the dates are taken, so that midnight cannot fall between them and the target's
    // own reckoning.
    holdTheClock();
    EXPECT_TRUE(getOffSetDate(today, 0) && getOffSetDate(yesterday, -1) && getOffSetDate(earlier, -3));
    for (const std::string name : {"VAV.log", "VAV-old.txt", "other.log"}) sandbox.writeFile(folder + "/" + name, "");
    for (const std::string& stamp : {today + " 09-00-00", today + " 10-00-00", today + " 11-00-00",
                                     yesterday + " 12-00-00", earlier + " 12-00-00"}) {
      sandbox.writeFile(folder + "/VAV " + stamp + ".log", "");
    }
    // The target is not registered: retention and renaming need only the file's name and folder.
    EXPECT_TRUE(target.setLogFile("VAV.log", folder.c_str()));
  }

  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A folder is listed in no fixed order. Sorted by bytes, a space comes before a dot and
    // capitals before small letters, so the dated segments precede "VAV.log" and "other.log" comes
    // last.
    std::ranges::sort(names);
    return names;
  }

  std::string today, yesterday, earlier;
  LogTargetDefault target{kIdentifier};
};

TEST_F(LogRetentionTest, ACutKeepsTheLiveFileAndTheTwoNewestRecentSegments) {
  // The live file does not count towards the two. Of the five segments the 10 and 11 o'clock ones
  // of today stay; "VAV-old.txt" goes too, while "other.log", with another beginning, is left
  // alone.
  target.removeLogFilesExceptLastN(2);
  EXPECT_THAT(left(),
              ElementsAre("VAV " + today + " 10-00-00.log", "VAV " + today + " 11-00-00.log", "VAV.log", "other.log"));
}

TEST_F(LogRetentionTest, ByDaysOnlyTheDateDecides) {
  // Yesterday's segment lies within the two days and the one of three days ago does not. The
  // number of segments plays no part, so all three of today stay, but "VAV-old.txt", which has no
  // date, goes.
  target.removeLogFilesBeforeNDays(2);
  EXPECT_THAT(left(),
              ElementsAre("VAV " + yesterday + " 12-00-00.log", "VAV " + today + " 09-00-00.log",
                          "VAV " + today + " 10-00-00.log", "VAV " + today + " 11-00-00.log", "VAV.log", "other.log"));
}

TEST_F(LogRetentionTest, ARenameGivesTheLiveFileTheTimeOfDayAndNeverReplacesAFile) {
  // Moves the live file away without starting a new one, so its old path is free until something
  // is logged or, as below, written there.
  ASSERT_TRUE(target.renameLogFile());
  const std::string renamed = target.getRenamedFilePath();
  EXPECT_THAT(renamed,
              testing::MatchesRegex(folder + "/VAV [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.log"));
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_FALSE(std::filesystem::exists(target.getFilePath()));

  // The clock stands still, so a second rename finds this second's name taken and leaves both files as they are.
  sandbox.writeFile(target.getFilePath(), "live");
  sandbox.writeFile(renamed, "earlier");
  EXPECT_FALSE(target.renameLogFile());
  EXPECT_EQ(os::readFile(renamed), "earlier");
  EXPECT_EQ(os::readFile(target.getFilePath()), "live");
  // A failed rename leaves the remembered path at the last one that succeeded.
  EXPECT_EQ(target.getRenamedFilePath(), renamed);
}

}  // namespace
