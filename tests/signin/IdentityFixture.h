#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "standins/host/IdentityExtension.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "ui/JSManager.h"
#include "ui/browser/Browser.h"

/// The library's context in this process, with a host whose identity extension is the stand-in's. The extension's
/// answer messages go to the library's own handler, as the host delivers them.
class IdentityTest : public RootTest {
protected:
  IdentityTest() {
    // A sign-out restarts the main web view, which waits for a page that nobody here loads.
    Browser::initConfigWaitMs = 100;
    JSManager::panelsLoadWaitMs = 100;
    context = ApplicationContext::GetInstance();
    host.reply = [this](const FakeHost::Sent& sent) -> std::string {
      if (closing) return "";
      if (sent.targetID == "PallotWrapper_CoreExt") {
        return extension->answer(sent.xmlData, sent.isAsync, sent.enableLog);
      }
      return otherReply ? otherReply(sent) : std::string();
    };
    host.serve(*context->getExternalGateway(), "own-1", "5.3");
    extension.emplace([this](const std::string& xml) { deliver(xml); });
  }

  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override {
    // Whatever still runs gets no more answers, and none under way still uses the extension; then the extension's
    // thread ends.
    closing = true;
    context->getSignInStateMachineObj()->stopThreads();
    host.reply.close();
    extension.reset();
    ApplicationContext::DestroyInstance();
  }

  /// Hands the library one answer message.
  void deliver(const std::string& xml) {
    MessageObject message;
    message.message = "PALLOTW_RESPONSE_MSG";
    message.sourceID = "PallotWrapper_CoreExt";
    message.xmlData = xml;
    context->getMessageHandler()->handle(message);
  }
  /// Hands the library the answer to its last request of `api`; an answer message of the extension's own when it
  /// sent none.
  void deliver(const std::string& api, const standins::IdentityExtension::Answer& answer) {
    deliver(standins::IdentityExtension::answerXml(host.identityRequestId(api), api, answer));
  }

  PallotLibHelper& pallot() { return *context->getPallotLibHelperObj(); }
  SignInStateMachine& machine() { return *context->getSignInStateMachineObj(); }
  UserProfileData& profile() { return *context->getUserProfile(); }

  /// Whether some line of the library's log holds any of these.
  bool logHoldsAnyOf(std::initializer_list<std::string> secrets) const {
    for (const auto& line : log.lines()) {
      for (const std::string& secret : secrets) {
        if (line.text.find(secret) != std::string::npos) return true;
      }
    }
    return false;
  }

  FakeHost host;
  std::atomic<bool> closing = false;
  std::function<std::string(const FakeHost::Sent&)> otherReply;
  ApplicationContext* context = nullptr;
  std::optional<standins::IdentityExtension> extension;
};
