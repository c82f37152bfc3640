#pragma once

#include <optional>
#include <string>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/ChildProcess.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"

/// Runs the message table's handlers against a fresh context whose host is a FakeHost, with the desktop app
/// installed under the root on demand.
class HandlerTest : public RootTest {
protected:
  HandlerTest() { ApplicationContext::GetInstance()->getExternalGateway()->registerHost(&host.structure); }
  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override {
    if (m_app) m_app->kill();
    ApplicationContext::DestroyInstance();
  }

  /// A message from a panel to the library.
  static MessageObject fromPanel(const std::string& name, const std::string& xml,
                                 const std::string& sourceID = "Apps_BL", const std::string& instanceID = "") {
    MessageObject message;
    message.targetType = "Applet";
    message.targetID = "ZetHearth_core";
    message.targetVersion = "1.0";
    message.sourceID = sourceID;
    message.sourceVersion = "1.0";
    message.sourceInstanceID = instanceID;
    message.message = name;
    message.xmlData = xml;
    return message;
  }

  static std::string handle(const MessageObject& message) {
    return ApplicationContext::GetInstance()->getMessageHandler()->handle(message);
  }

  /// Signs a user in with an access token valid for a day, and forgets what that sent.
  void signIn();

  /// Puts the stand-in desktop app where the library looks for it; its starts go to `launches()`.
  std::string installDesktopApp();
  /// Installs it and starts it, as if the user had.
  void startDesktopApp();
  /// The arguments of every start by the library, one a line with "--" after each start.
  std::string launches() const;

  FakeHost host;

private:
  std::optional<os::ChildProcess> m_app;
};
