#include <cstdlib>
#include <filesystem>

#include "os/Clock.h"
#include "os/Settings.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/Lines.h"
#include "tests/support/RootTest.h"

namespace {

using os::Clock;

class SettingsTest : public RootTest {};

TEST_F(SettingsTest, AValueOutOfItsRangeGivesOneLineAndTheDefaults) {
  const os::Settings defaults;
  const struct {
    const char* key;
    const char* json;
    const char* usable;
  } cases[] = {
      {"clockSpeed", "1e-300", "1"},
      {"clockSpeed", "1e300", "1"},
      {"clockSpeed", "0", "1"},
      {"detectWebFirstPort", "0", "15292"},
      {"detectVantleFirstPort", "-1", "15393"},
      {"detectVantleV2FirstPort", "65536", "16494"},
      {"detectRemotePort", "70000", "443"},
      {"screenDpi", "0", "144"},
      {"screenFrame", "[0, 0, 1440]", "[]"},
      {"screenFrame", "[0, 0, 1e300, 877]", "[]"},
      {"storeIv", R"("short")", R"("f7Kq2Nw9Zr4Tx1Lm")"},
      {"storeKeyText", R"("")", R"("Wq3vT8nLz5Rk2Ym7Hc4Xp9Bd")"},
      {"cacheDigestPrefix", R"("t8Qmzz")", R"("t8Qmz")"},
      {"signatureHeader", R"("MS1")", R"("MS01")"},
  };
  for (const auto& [key, json, usable] : cases) {
    sandbox.setSetting("opener", "my-opener");
    testing::internal::CaptureStderr();
    sandbox.setSettingJson(key, json);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(lines(errors), testing::ElementsAre(testing::HasSubstr('"' + std::string(key) + "\" must be")))
        << key << " " << json;
    EXPECT_EQ(os::settings()->opener, defaults.opener) << key << " " << json;
    // The clock keeps real time: a second from now is a second away.
    EXPECT_LE(Clock::realTimeUntil(Clock::after(1s)), 1s) << key << " " << json;
    EXPECT_GE(Clock::realTimeUntil(Clock::after(1s)), 900ms) << key << " " << json;
    sandbox.setSettingJson(key, usable);
    EXPECT_EQ(os::settings()->opener, "my-opener") << key << " " << usable;
  }
}

TEST_F(SettingsTest, ValuesAtTheEndsOfTheirRangesAreTaken) {
  testing::internal::CaptureStderr();
  sandbox.setSettingJson("clockSpeed", "1000");
  sandbox.setSetting("detectWebFirstPort", 65535);
  sandbox.setSetting("detectRemotePort", 1);
  sandbox.setSettingJson("screenFrame", "[]");
  sandbox.setSetting("storeIv", "0123456789abcdef");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto taken = os::settings();
  EXPECT_EQ(taken->clockSpeed, 1000);
  EXPECT_EQ(taken->detectWebFirstPort, 65535);
  EXPECT_EQ(taken->detectRemotePort, 1);
  EXPECT_TRUE(taken->screenFrame.empty());
  EXPECT_EQ(taken->storeIv, "0123456789abcdef");
}

TEST_F(SettingsTest, ASettingsFileThatIsNoPlainFileOrTooLongGivesOneLineAndTheDefaults) {
  const std::string path = sandbox.path("settings.json");
  const std::string fifo = sandbox.path("fifo");
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* problem;
  } cases[] = {
      {"a FIFO", [&] { hostile::makeFifo(path); }, "not a regular file"},
      {"a link to a FIFO", [&] { std::filesystem::create_symlink(fifo, path); }, "not a regular file"},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "not a regular file"},
      {"a sparse file", [&] { hostile::makeSparse(path, off_t{1} << 30); }, "File too large"},
      {"two megabytes", [&] { sandbox.writeFile(path, R"({"opener": ")" + std::string(2 << 20, 'o') + R"("})"); },
       "File too large"},
  };
  hostile::makeFifo(fifo);
  for (const auto& test : cases) {
    sandbox.setSetting("opener", "my-opener");
    std::filesystem::remove(path);
    test.plant();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hostile::endsDespiteFifo(os::reloadSettings, test.what == std::string("a FIFO") ? path : fifo))
        << test.what;
    EXPECT_THAT(lines(testing::internal::GetCapturedStderr()),
                testing::ElementsAre(testing::EndsWith(std::string("settings.json: ") + test.problem)))
        << test.what;
    EXPECT_EQ(os::settings()->opener, os::Settings().opener) << test.what;
  }
}

TEST_F(SettingsTest, TheClockRefusesSpeedsItCannotKeepAndNeverOverflows) {
  for (const double refused : {0.0, -1.0, 1e-300, 1e300}) {
    Clock::setSpeed(refused);
    EXPECT_EQ(Clock::realTimeUntil(Clock::after(1h)), 1h) << refused;
  }
  // At the fastest speed, and moved as far ahead as the clock goes, every reading still fits. The clock cannot be
  // moved back, so this runs in a process of its own.
  EXPECT_EXIT(
      {
        Clock::setSpeed(Clock::kFastest);
        Clock::advance(std::chrono::milliseconds::max());
        Clock::advance(std::chrono::milliseconds::max());
        const bool fits = Clock::now() < Clock::kNever && Clock::now() > Clock::TimePoint{} &&
                          Clock::unixSeconds() > 0 && Clock::realTimeUntil(Clock::kNever) == 1h &&
                          Clock::after(1h) > Clock::now();
        std::exit(fits ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  Clock::setSpeed(Clock::kSlowest);
  EXPECT_EQ(Clock::realTimeUntil(Clock::after(1s)), 1000s);
}

}  // namespace
