#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "os/Descriptor.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "standins/detect/EchoEndpoint.h"
#include "standins/http/RawServer.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"

/// A context whose three detect listeners have free loopback ports of their own and relay to an echo endpoint, with
/// a FakeHost that records what the library sends.
class DetectListenerFixture : public RootTest {
protected:
  static constexpr const char* kToken = "tok-SECRET-4711";

  DetectListenerFixture() {
    sandbox.setSetting("detectWebFirstPort", webPort);
    sandbox.setSetting("detectVantleFirstPort", v1Port);
    sandbox.setSetting("detectVantleV2FirstPort", v2Port);
    sandbox.setSetting("detectRemoteHost", "127.0.0.1");
    sandbox.setSetting("detectRemotePort", echo.port());
    context = ApplicationContext::GetInstance();
    host.serve(*context->getExternalGateway(), "i-1");
  }
  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override { ApplicationContext::DestroyInstance(); }

  /// The identity extension's answer to a profile request, as the machine receives it.
  void signIn(const std::string& quellGuid = "QG-1") {
    using M = SignInStateMachine;
    SignInStateMachine& machine = *context->getSignInStateMachineObj();
    const std::string profileJson = R"({"userId":"u1@example","email":"river@example.test","name":"River",)"
                                    R"("access_token":")" +
                                    std::string(kToken) + R"(","expires_in":86400000})";
    machine.changeState(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
    context->getPallotLibHelperObj()->getTollanProfile(false);
    machine.handlePallotWCallback(XmlBuilder("response")
                                      .add("id", host.identityRequestId("GetTollanProfile"))
                                      .add("api", "GetTollanProfile")
                                      .add("status", "success")
                                      .add(XmlBuilder("data").add("profileData", profileJson))
                                      .str());
    ASSERT_TRUE(context->isAccessTokenValid());
    context->getUserProfile()->setField(&UserProfileData::m_quellGuid, quellGuid);
  }

  static std::string prefs(const std::string& inner) { return "<prefs>" + inner + "</prefs>"; }

  static os::Descriptor connectTo(int port) { return standins::connectLoopback(port); }

  static bool sendText(const os::Descriptor& socket, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t now = ::send(socket.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (now <= 0) return false;
      sent += static_cast<std::size_t>(now);
    }
    return true;
  }

  /// Reads until `count` bytes have come, the peer closes, or 10 s pass.
  static std::string receive(const os::Descriptor& socket, std::size_t count = SIZE_MAX) {
    std::string bytes;
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{socket.get(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (received <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(received));
    }
    return bytes;
  }

  /// Whether the peer has closed the connection within 10 s, whatever it sent before.
  static bool closedByPeer(const os::Descriptor& socket) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{socket.get(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (received <= 0) return true;
    }
    return false;
  }

  static std::size_t countEntries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
  }
  static std::size_t threads() { return countEntries("/proc/self/task"); }
  static std::size_t descriptors() { return countEntries("/proc/self/fd"); }

  /// The "currState" and "reasonCode" of each web-activity state event, as "STATE/reason".
  std::vector<std::string> stateEvents() const {
    std::vector<std::string> events;
    for (const FakeHost::Sent& sent : host.sent("tessel.analytics.solk.sendEvent")) {
      const XmlReader event(sent.xmlData);
      if (event.text("/event/eventCode") != "TESSEL_VANTLE_SERVICE_CONNECTION_STATE") continue;
      events.push_back(event.text("/event/eventParamData/eventParam[@name='currState']") + "/" +
                       event.text("/event/eventParamData/eventParam[@name='reasonCode']"));
    }
    return events;
  }

  const int webPort = standins::freeLoopbackPort();
  const int v1Port = standins::freeLoopbackPort();
  const int v2Port = standins::freeLoopbackPort();
  standins::EchoEndpoint echo;
  FakeHost host;
  ApplicationContext* context = nullptr;
};
