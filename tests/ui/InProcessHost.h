#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "standins/Sandbox.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"

/// A library context in this process, wired to a FakeHost whose replies a test scripts by message name, on the
/// thread that sends. Unscripted messages are answered "".
class InProcessHostTest : public RootTest {
protected:
  using Sent = FakeHost::Sent;
  using Responder = std::function<std::string(const Sent&)>;

  InProcessHostTest() {
    host.reply = [this](const Sent& sent) {
      Responder responder;
      {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_responders.find(sent.message); found != m_responders.end()) responder = found->second;
      }
      return responder ? responder(sent) : std::string();
    };
    context = ApplicationContext::GetInstance();
    host.serve(*context->getExternalGateway(), "hearth-1");
  }
  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override { ApplicationContext::DestroyInstance(); }

  void respond(const std::string& name, Responder responder) {
    const std::lock_guard lock(m_mutex);
    m_responders[name] = std::move(responder);
  }

  std::size_t count(const std::string& name) const { return host.sent(name).size(); }

  FakeHost host;
  ApplicationContext* context = nullptr;

private:
  std::mutex m_mutex;  // guards the responders
  std::map<std::string, Responder> m_responders;
};
