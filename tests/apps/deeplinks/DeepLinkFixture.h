#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/CrailInterfaceHelper.h"
#include "apps/deeplinks/CampaignDataFetch.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/FileContents.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"
#include "ui/TrayNotificationData.h"

/// A signed-in library in this process with the deep-link feature on, and ways to read what the workflows sent.
class DeepLinkTest : public InProcessHostTest {
protected:
  static constexpr const char* kDesktopApp =
      "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";
  static constexpr const char* kIngest = "tessel.analytics.ingest.sendEvent";

  DeepLinkTest() {
    using M = SignInStateMachine;
    UserProfileData& profile = *context->getUserProfile();
    profile.setField(&UserProfileData::m_accessToken, "token");
    profile.setField(&UserProfileData::m_email, "river@example.test");
    profile.m_expiresIn = 86400;
    M& machine = *context->getSignInStateMachineObj();
    machine.changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
    machine.handleSuccessfulSigninViaOrrinServiceOrTollanLib();
    EXPECT_TRUE(context->isAccessTokenValid());
    manager = context->getDeepLinkManager();
    // Every text is its own id, so that a test sees which one was asked for.
    respond("LocalizeData", [](const Sent& sent) {
      return XmlBuilder("localizedData").add("data", XmlReader(sent.xmlData).text("//localizeData/data")).str();
    });
    host.clear();
  }
  void TearDown() override {
    if (ApplicationContext::InstanceExists()) context->getDeepLinkManager()->stopThreads();
    // A workflow that teardown left inside a host's send may be running a request that the host made back into the
    // library from there, which a host's call would have the library's finalize wait for; this one calls the
    // handlers directly, so it waits for such a workflow itself before the context goes.
    EXPECT_TRUE(eventually([] { return DeepLinkManager::workflowsLeftRunning() == 0; }));
    InProcessHostTest::TearDown();
    setCampaignDataFetchForTesting({});
    norvu::CrailInterfaceHelper::freeInstance();
  }

  std::string handle(const std::string& name, const std::string& payload) {
    MessageObject message;
    message.message = name;
    message.xmlData = payload;
    return context->getMessageHandler()->handle(message);
  }

  /// The fields of every ingest event sent so far, oldest first.
  std::vector<std::map<std::string, std::string>> events() const {
    std::vector<std::map<std::string, std::string>> all;
    for (const Sent& sent : host.sent(kIngest)) {
      std::map<std::string, std::string> fields;
      const XmlReader event(sent.xmlData);
      for (const XmlNode& param : event.nodes("//eventParam")) fields[param.text("@name")] = param.text();
      all.push_back(std::move(fields));
    }
    return all;
  }
  /// "type/subtype", or "error:CODE" for an error event, of every event.
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (auto& fields : events()) {
      names.push_back(fields["event.type"] == "error" ? "error:" + fields["event.error_type"]
                                                      : fields["event.type"] + "/" + fields["event.subtype"]);
    }
    return names;
  }
  /// Waits until the workflows have sent an event with this name.
  bool eventSent(const std::string& name) const {
    return eventually([&] {
      const auto names = eventNames();
      return std::find(names.begin(), names.end(), name) != names.end();
    });
  }

  /// The one tray notification sent, as a record.
  std::vector<TrayNotificationData> notices() const {
    std::vector<TrayNotificationData> all;
    for (const Sent& sent : host.sent("ShowTrayNotification")) all.emplace_back(sent.xmlData);
    return all;
  }

  std::string installDesktopApp() const { return sandbox.install("hearth-desktop-app", kDesktopApp); }
  static std::string launchesBeside(const std::string& executable) {
    return os::readFile(std::filesystem::path(executable).parent_path() / "launches.txt").value_or("");
  }

  DeepLinkManager* manager = nullptr;
  InstallManagers managers{sandbox};
};
