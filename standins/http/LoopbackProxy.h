#pragma once

#include <optional>
#include <string>

#include "os/ChildProcess.h"

namespace standins {

/// A real HTTP proxy (tinyproxy) on a free loopback port, asking for Basic credentials. It lives in `folder` and
/// ends with the object.
class LoopbackProxy {
public:
  LoopbackProxy(const std::string& folder, const std::string& user, const std::string& password);
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  /// "http://127.0.0.1:PORT", without credentials.
  std::string url() const;
  int port() const { return m_port; }

private:
  int m_port = 0;
  std::optional<os::ChildProcess> m_process;
};

}  // namespace standins
