#include <sys/utsname.h>

#include "os/KnownFolders.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/files/TokenResolver.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::FileUtils;
using TamselUtils::OSUtils;
using TamselUtils::TokenResolver;
using Version = OSUtils::OSVersion;

bool operator==(const Version& a, const Version& b) {
  return OSUtils::CompareOSVersion(a, b) == 0;
}

class OSFactsTest : public RootTest {};

TEST_F(OSFactsTest, VersionsAreReadWrittenAndComparedAsNumbers) {
  for (const auto& [text, version] : {std::pair<std::string, Version>{"10.15.7", {10, 15, 7}},
                                      {"10.15", {10, 15, 0}},
                                      {"11", {11, 0, 0}},
                                      {"", {0, 0, 0}},
                                      {"12.x.3.9", {12, 0, 3}},
                                      {"-1.2.3", {-1, 2, 3}}}) {
    Version read{9, 9, 9};
    EXPECT_TRUE(OSUtils::GetOSVersionFromOSVersionString(text, read));
    EXPECT_TRUE(read == version) << text;
  }
  std::string text;
  EXPECT_TRUE(OSUtils::GetOSVersionStringFromOSVersion({10, 15, 7}, text));
  EXPECT_EQ(text, "10.15.7");
  EXPECT_TRUE(OSUtils::GetCurrentOSName({11, 2, 0}, text));
  EXPECT_EQ(text, "Mac OS 11.2.0");

  EXPECT_EQ(OSUtils::CompareOSVersion({10, 9, 0}, {10, 10, 0}), -1);
  EXPECT_EQ(OSUtils::CompareOSVersion({11, 0, 0}, {10, 99, 99}), 1);
  EXPECT_EQ(OSUtils::CompareOSVersion({10, 1, 2}, {10, 1, 2}), 0);
  for (const auto& [version, inside] : {std::pair<Version, bool>{{10, 12, 0}, true},
                                        {{10, 15, 7}, true},
                                        {{10, 14, 1}, true},
                                        {{10, 11, 9}, false},
                                        {{10, 15, 8}, false}}) {
    EXPECT_EQ(OSUtils::IsOSVersionInRange(version, {10, 12, 0}, {10, 15, 7}), inside) << version.minor;
  }
}

TEST_F(OSFactsTest, TheMachinesFactsComeFromTheSettingsAndTheKernel) {
  Version version;
  EXPECT_TRUE(OSUtils::GetCurrentOSVersion(version));
  EXPECT_TRUE((version == Version{10, 15, 7}));
  sandbox.setSetting("osVersion", "11.6.2");
  std::string text;
  EXPECT_TRUE(OSUtils::GetCurrentOSVersionString(text, false));
  EXPECT_EQ(text, "11.6.2");
  EXPECT_TRUE(OSUtils::GetCurrentOSVersionString(text, true));
  EXPECT_EQ(text, "11.6.2:64");

  OSUtils::OSArchitecture architecture{};
  EXPECT_TRUE(OSUtils::GetCurrentOSArchitecture(architecture));
  EXPECT_EQ(architecture, OSUtils::kOSArchitectureNative);
  sandbox.setSettingJson("processTranslated", "true");
  EXPECT_TRUE(OSUtils::GetCurrentOSArchitecture(architecture));
  EXPECT_EQ(architecture, OSUtils::kOSArchitectureTranslated);

  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  EXPECT_TRUE(OSUtils::GetOSKernelVersion(text));
  EXPECT_EQ(text, system.release);
  OSUtils::OSBitness bitness{};
  EXPECT_TRUE(OSUtils::GetCurrentOSBitness(bitness));
  EXPECT_EQ(bitness, 64);
}

TEST_F(OSFactsTest, TheTimeZoneOffsetLeavesDaylightSavingOut) {
  for (const auto& [zone, milliseconds] : {std::pair{"UTC0", 0LL},
                                           {"CET-1CEST,M3.5.0,M10.5.0/3", 3'600'000LL},
                                           {"EST5EDT,M3.2.0,M11.1.0", -18'000'000LL},
                                           {"IST-5:30", 19'800'000LL},
                                           // Daylight saving all year round, which the offset still leaves out.
                                           {"STD-1DST,J1/0,J365/25", 3'600'000LL}}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    std::int64_t offset = 1;
    EXPECT_TRUE(OSUtils::GetTimeZoneOffset(offset));
    EXPECT_EQ(offset, milliseconds) << zone;
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(OSFactsTest, TokensExpandToTheMachinesFolders) {
  const std::string support = sandbox.root() + "/Library/Application Support";
  for (const auto& [text, expanded] : std::initializer_list<std::pair<std::string, std::string>>{
           {"[Temp]/x", sandbox.root() + "/tmp/x"},
           {"[NorvuCommon]/Tamsel", support + "/Norvu/Tamsel"},
           {"pre[Temp]post", "pre" + sandbox.root() + "/tmppost"},
           {"[ProgramFiles]", sandbox.root() + "/Applications"},
           {"[Utilities]", sandbox.root() + "/Applications/Utilities"},
           {"[SharedApplicationData]", support},
           {"[SharedDocuments]", sandbox.root() + "/Users"},
           {"[ColorSyncProfiles]", sandbox.root() + "/Library/ColorSync"},
           // The "User" tokens read the machine's folders too.
           {"[UserCommon]", support},
           {"[UserHome]", sandbox.root() + "/Users"},
           {"[UserDocuments]/x", "/x"},
           {"[Unknown]/[Temp]", "[Unknown]/" + sandbox.root() + "/tmp"},
           {"a]b[c", "a]b[c"},
           {"[[Temp]]", "[" + sandbox.root() + "/tmp]"},
       }) {
    std::string resolved;
    EXPECT_TRUE(FileUtils::ResolveToken(text, resolved)) << text;
    EXPECT_EQ(resolved, expanded) << text;
  }
  std::string resolved = "old";
  EXPECT_FALSE(FileUtils::ResolveToken("", resolved));
  EXPECT_EQ(resolved, "");
}

TEST_F(OSFactsTest, TheResolverCachesExpansionsAndStopsAfterThirtyPasses) {
  TokenResolver resolver(false, '[', ']');
  std::string value;
  EXPECT_TRUE(resolver.GetTokenValue("NorvuCommon", value));
  EXPECT_EQ(value, "[Common]/Norvu");
  EXPECT_TRUE(resolver.GetTokenValue("NorvuCommon", value));
  EXPECT_EQ(value, sandbox.root() + "/Library/Application Support/Norvu");
  EXPECT_FALSE(resolver.GetTokenValue("Nothing", value));
  value = "old";
  EXPECT_FALSE(resolver.ComputeTokenValue("Nothing", value));
  EXPECT_EQ(value, "");

  resolver.AddTokenValue("Mine", "[Temp]/mine");
  EXPECT_EQ(resolver.ResolveToken("[Mine]"), sandbox.root() + "/tmp/mine");
  std::string many;
  for (int i = 0; i < 31; ++i) many += "[Temp]";
  const std::string resolved = resolver.ResolveToken(many);
  EXPECT_EQ(resolved.find("[Temp]"), resolved.size() - 6);
}

}  // namespace
