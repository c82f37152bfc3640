#include "platform/http/HTTPUserAgent.h"
#include "tests/support/RootTest.h"

namespace {

class HTTPUserAgentTest : public RootTest {};

TEST_F(HTTPUserAgentTest, NamesTheProductVersionAndTheSystemsMajorAndMinorVersion) {
  EXPECT_EQ(norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow(), "Starloom/5.3.1.470/Mac-10.15");
  sandbox.setSetting("osVersion", "11.2.3");
  EXPECT_EQ(norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow(), "Starloom/5.3.1.470/Mac-11.2");
}

}  // namespace
