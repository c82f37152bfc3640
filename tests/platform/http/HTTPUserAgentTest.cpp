#include <gmock/gmock.h>
#include <sys/utsname.h>

#include "platform/http/HTTPUserAgent.h"

namespace {

TEST(HTTPUserAgentTest, NamesTheProductVersionAndTheSystemsMajorAndMinorVersion) {
  const std::string agent = norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow();
  EXPECT_THAT(agent, testing::MatchesRegex(R"(Starloom/5\.3\.1\.470/Mac-[0-9]+\.[0-9]+)"));
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_THAT(names.release, testing::StartsWith(agent.substr(agent.find('-') + 1) + "."));
}

}  // namespace
