#include "download/engine/ProxyManager.h"
#include "tests/support/RootTest.h"

namespace {

class ProxyManagerTest : public RootTest {};

TEST_F(ProxyManagerTest, FollowsTheSystemsProxiesAndHoldsOneItIsGivenUntilTheyChange) {
  ProxyManager manager;
  EXPECT_EQ(manager.gProxyDict(), nullptr);  // none set
  sandbox.setSetting("httpProxy", "http://127.0.0.1:3128");
  ASSERT_NE(manager.gProxyDict(), nullptr);
  EXPECT_EQ(manager.gProxyDict()->http, "http://127.0.0.1:3128");
  EXPECT_EQ(ProxyManager().gProxyDict()->http, "http://127.0.0.1:3128");

  manager.setGProxyDict(nullptr);
  EXPECT_EQ(manager.gProxyDict(), nullptr);
  sandbox.setSetting("httpProxy", "http://127.0.0.1:3129");
  ASSERT_NE(manager.gProxyDict(), nullptr);
  EXPECT_EQ(manager.gProxyDict()->http, "http://127.0.0.1:3129");
}

}  // namespace
