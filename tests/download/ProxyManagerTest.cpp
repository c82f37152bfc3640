#include "download/engine/ProxyManager.h"
#include "tests/support/RootTest.h"

namespace {

class ProxyManagerTest : public RootTest {};

TEST_F(ProxyManagerTest, HoldsTheSystemsProxiesUntilItIsToldTheyChanged) {
  ProxyManager manager;
  EXPECT_EQ(manager.gProxyDict(), nullptr);  // none set
  sandbox.setSetting("httpProxy", "http://127.0.0.1:3128");
  EXPECT_EQ(manager.gProxyDict(), nullptr);  // a stream takes what the manager held when it opened
  manager.proxyHasChanged();
  ASSERT_NE(manager.gProxyDict(), nullptr);
  EXPECT_EQ(manager.gProxyDict()->http, "http://127.0.0.1:3128");
  EXPECT_EQ(ProxyManager().gProxyDict()->http, "http://127.0.0.1:3128");
}

}  // namespace
