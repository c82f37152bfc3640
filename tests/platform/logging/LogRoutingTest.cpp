/*
 * Checks where a log line ends up. The first test follows a utility line to a logger given with
 * it, to the host's function or to the fallback logger; it changes the settings shared through
 * SetLogger step by step, so its blocks depend on their order. The second test lets eight threads
 * log while the test thread registers and unregisters targets one after another, and counts lines
 * that reach a target after unregistering has returned.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "platform/logging/Log.h"
#include "platform/logging/Logger.h"
#include "platform/logging/LoggingCore.h"
#include "platform/strings/Text.h"
#include "tests/support/RootTest.h"

namespace {

/// Keeps what reaches it through `log`, the operation that the utility road calls.
class RecordingLogger : public tamsel::AbstractLogger {
public:
  struct Line {
    int level;
    std::string source, detail, text;
  };
  std::vector<Line> lines;

  // The text is formatted and both names are copied at once, because the arguments are valid only
  // during the call. Neither name may be null, since each becomes a std::string.
  void log(tamsel::Log_Level level, const char* source, const char* detail, const char* format, ...) override {
    std::va_list values;
    va_start(values, format);
    lines.push_back({level, source, detail, formatTextList(format, values)});
    va_end(values);
  }
  // From here on the operations drop their lines, so a line that took one of these roads would be
  // missing from `lines`.
  void trace(const char*, ...) override {}
  void debug(const char*, ...) override {}
  void info(const char*, ...) override {}
  void warn(const char*, const char*, ...) override {}
  void error(const char*, const char*, ...) override {}
  void fatal(const char*, const char*, ...) override {}
  void logit(tamsel::Log_Level, const char*, const char*, const char*, std::va_list) override {}
  void logTrace(const char*, const char*, ...) override {}
  void logDebug(const char*, const char*, ...) override {}
  void logInfo(const char*, const char*, ...) override {}
  void logWarn(const char*, const char*, const char*, ...) override {}
  void logError(const char*, const char*, const char*, ...) override {}
  void logFatal(const char*, const char*, const char*, ...) override {}
};

constexpr Log kUtility = Log::utility("UnzipHandler");

using LogRoutingTest = RootTest;

TEST_F(LogRoutingTest, AGivenLoggerTakesTheLineBeforeTheHostAndTheFallback) {
  RecordingLogger given, fallback;
  // Both the host's function and the fallback are set, so a line that arrives at `given` has
  // passed over both.
  TamselUtils::SetLogger(tamselUtilsLogMessageFnPtr, &fallback);

  kUtility.to(&given).warn("to the given %s", "logger");
  ASSERT_EQ(given.lines.size(), 1u);
  EXPECT_EQ(given.lines[0].level, tamsel::WARN);
  EXPECT_EQ(given.lines[0].source, "");
  EXPECT_EQ(given.lines[0].detail, "UnzipHandler");
  EXPECT_EQ(given.lines[0].text, "to the given logger");
  EXPECT_FALSE(log.contains("to the given"));

  kUtility.error("to the host");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].module, "TamselUtils");
  EXPECT_EQ(log.lines()[0].component, "UnzipHandler");
  EXPECT_TRUE(fallback.lines.empty());

  // Only without a host function does the fallback get its turn.
  TamselUtils::SetLogger(nullptr, &fallback);
  kUtility.info("to the fallback, %d%%", 100);
  ASSERT_EQ(fallback.lines.size(), 1u);
  EXPECT_EQ(fallback.lines[0].text, "to the fallback, 100%");

  // With neither destination the line is dropped, so both counts stay at one. This also takes back
  // the pointer to `fallback`, which ends with this test.
  TamselUtils::SetLogger(nullptr, nullptr);
  kUtility.info("nowhere");
  EXPECT_EQ(fallback.lines.size(), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

/// A target that writes nowhere and counts each line that reaches it after its owner has been told it is free.
class RetiringTarget : public tamsel::LogTargetBase {
public:
  explicit RetiringTarget(const char* identifier) : LogTargetBase(identifier) {}

  bool SetStreamHandle(tamsel::LogStream&) override { return false; }
  bool onRegisterTarget() override { return true; }
  bool onUnregisterTarget() override { return true; }
  bool writeLog(tamsel::Log_Level, const char*, const char*, const char*, const char*, const char*, const char*,
                const char*, std::va_list*, uint64_t, bool) override {
    // Looking both before and after the pause also catches a line that began in time but was still
    // being written when the target was retired.
    if (retired) ++lateLines;
    std::this_thread::yield();  // a line takes a moment to write
    if (retired) ++lateLines;
    return true;
  }
  void logHeader(tamsel::Log_Level, const char*, const char*, const char*, const char*, const tamsel::stLogHeader*,
                 bool) override {}

  std::atomic<bool> retired = false;
  std::atomic<int> lateLines = 0;
};

TEST_F(LogRoutingTest, ATargetIsFreeOnlyOnceTheLinesUnderWayThroughItAreWritten) {
  constexpr const char* kIdentifier = "LogRoutingTest.retiring";
  auto* core = tamsel::LoggingCore::getInstance();
  constexpr int kTargets = 2000;
  std::vector<std::unique_ptr<RetiringTarget>> targets;
  // The targets live until the end of the test, so a late line is counted instead of touching
  // freed memory.
  for (int i = 0; i < kTargets; ++i) targets.push_back(std::make_unique<RetiringTarget>(kIdentifier));

  std::atomic<int> lines = 0;
  {
    // The writers end with this block: a jthread asks its thread to stop and joins it, so no line
    // is under way when the late ones are added up.
    std::vector<std::jthread> writers;
    for (int i = 0; i < 8; ++i) {
      writers.emplace_back([&](const std::stop_token& stop) {
        tamsel::Logger logger(kIdentifier);
        while (!stop.stop_requested()) {
          logger.error("T", "a line");
          ++lines;
        }
      });
    }
    for (auto& target : targets) {
      ASSERT_TRUE(core->registerTarget(target.get()));
      // The count is shared by all writers: from 100, the wait ends at 108, whichever threads
      // wrote the eight lines.
      const int before = lines;
      while (lines < before + 8) std::this_thread::yield();  // let some lines find the target
      ASSERT_TRUE(core->unregisterTarget(target.get()));
      target->retired = true;  // from here its owner may delete it
    }
  }
  int late = 0;
  for (const auto& target : targets) late += target->lateLines;
  EXPECT_EQ(late, 0) << "lines were still being written through targets already handed back";
}

}  // namespace
