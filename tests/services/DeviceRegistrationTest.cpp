#include <json/value.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/Stop.h"
#include "platform/json/JsonView.h"
#include "services/DeviceRegistration.h"
#include "standins/devices/DeviceServices.h"
#include "tests/services/DetectListenerFixture.h"

namespace {

using testing::ElementsAre;

/// A signed-in user on a machine with a device id, whose preferences the host keeps in memory, against the stand-in
/// device-registration and push services.
class DeviceRegistrationTest : public DetectListenerFixture {
protected:
  DeviceRegistrationTest() : services(sandbox.root()) {
    services.useFrom(sandbox);
    host.reply = [this](const FakeHost::Sent& sent) { return answer(sent); };
    signIn("");
    context->getUserProfile()->setField(&UserProfileData::m_deviceID, "PROVISIONED-1");
  }

  std::string answer(const FakeHost::Sent& sent) {
    std::string reply = answerLocked(sent);
    // The host may call the library back from inside the library's call, as a host may.
    if (sent.message == "SetValue" && XmlReader(sent.xmlData).text("/zetprefs/key") == "QuellGuid") {
      if (const auto back = std::exchange(onGuidStored, nullptr)) back();
    }
    return reply;
  }

  std::string answerLocked(const FakeHost::Sent& sent) {
    const std::lock_guard lock(m_mutex);
    if (sent.message == "GetProcessInstancesCountRequest") {
      if (!daemons) return "";
      return XmlBuilder("reply")
          .add(XmlBuilder("output").add("result", "success").add("processRunningCount", *daemons))
          .str();
    }
    if (sent.targetID != "ZetPrefs_CoreExt") return "";
    const XmlReader request(sent.xmlData);
    const std::string key = request.text("/zetprefs/key");
    if (sent.message == "GetValue") {
      const auto found = preferences.find(key);
      return found != preferences.end() ? found->second : request.text("/zetprefs/default");
    }
    if (sent.message == "SetValue") preferences[key] = request.text("/zetprefs/value");
    if (sent.message == "ClearValue") preferences.erase(key);
    return "Success";
  }

  std::optional<std::string> preference(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    const auto found = preferences.find(key);
    return found != preferences.end() ? std::optional(found->second) : std::nullopt;
  }
  void setPreference(const std::string& key, const std::string& value) {
    const std::lock_guard lock(m_mutex);
    preferences[key] = value;
  }

  std::string handle(const std::string& name, const std::string& xml = "") {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    return context->getMessageHandler()->handle(message);
  }

  static Json::Value bodyOf(const standins::HttpServerRequest& request) {
    Json::Value body;
    EXPECT_TRUE(parseJson(request.body, body)) << request.body;
    return body;
  }

  /// The payloads sent to the notification engine, as "name: payload" on one line each.
  std::vector<std::string> engineMessages() const {
    std::vector<std::string> messages;
    for (const FakeHost::Sent& sent : host.sent()) {
      if (sent.targetID == "CaddoEngine") messages.push_back(sent.message + ": " + XmlReader(sent.xmlData).xml());
    }
    return messages;
  }

  standins::DeviceServices services;
  std::mutex m_mutex;  // guards the two below
  std::map<std::string, std::string> preferences;
  std::optional<int> daemons = 1;
  std::function<void()> onGuidStored;  // once, on the host's thread that stores the GUID
};

TEST_F(DeviceRegistrationTest, DeviceRegisteredUploadsOnceStoresTheGuidAndAnnouncesItWithoutUploadingAfterARestart) {
  EXPECT_EQ(handle("DeviceRegistered", "<data><device-id>PUSH-1</device-id></data>"), "true");

  ASSERT_EQ(services.registrations().size(), 1u);
  const standins::HttpServerRequest upload = services.registrations().front();
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path, standins::DeviceServices::kRegistrationPath);
  EXPECT_EQ(upload.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(upload.header("x-norvu-app-id"), "StarloomDesktopCaddo");
  EXPECT_EQ(upload.header("Content-Type"), "application/json");
  EXPECT_TRUE(upload.body.ends_with("}\n"));
  const Json::Value record = bodyOf(upload);
  EXPECT_EQ(record["provisioning-device-id"].asString(), "PROVISIONED-1");
  EXPECT_EQ(record["device-platform"].asString(), "OSX");
  EXPECT_FALSE(record.isMember("device-name"));
  EXPECT_TRUE(record["timezone-offset"].isIntegral());
  ASSERT_EQ(record["applications"].size(), 1u);
  EXPECT_EQ(record["applications"][0]["sapcode"].asString(), "VRDQ");
  EXPECT_EQ(record["applications"][0]["version"].asString(), "5.3.1.470");
  EXPECT_EQ(toCompactJson(record["incompatible-applications"]), R"([""])");

  EXPECT_EQ(preference("QuellGuid"), "DEVICE-GUID-1");
  EXPECT_EQ(preference("PushDeviceID"), "PUSH-1");
  EXPECT_EQ(context->getUserProfile()->field(&UserProfileData::m_quellGuid), "DEVICE-GUID-1");
  for (const FakeHost::Sent& sent : host.sent("UpdateQuellGuid")) {
    EXPECT_EQ(XmlReader(sent.xmlData).text("/data/QuellGuid"), "DEVICE-GUID-1");
  }
  ASSERT_FALSE(host.sent("UpdateQuellGuid").empty());
  EXPECT_EQ(host.sent("UpdateQuellGuid").back().targetID, "YarrowContainer_Native");

  // After a restart the stored GUID is announced, and nothing is uploaded.
  context->getUserProfile()->setField(&UserProfileData::m_quellGuid, "");
  host.clear();
  EXPECT_EQ(handle("DeviceRegistered", "<data><device-id>PUSH-1</device-id></data>"), "true");
  EXPECT_EQ(services.registrations().size(), 1u);
  ASSERT_FALSE(host.sent("UpdateQuellGuid").empty());
  EXPECT_EQ(XmlReader(host.sent("UpdateQuellGuid").back().xmlData).text("/data/QuellGuid"), "DEVICE-GUID-1");
  EXPECT_FALSE(log.contains(kToken));

  // A re-registration uploads although the GUID is stored.
  populateQuellGuid(true);
  EXPECT_EQ(services.registrations().size(), 2u);
}

TEST_F(DeviceRegistrationTest, AnUploadCarriesThePayloadsApplicationsAndKeepsTheGuidOnAnyAnswerWithoutOne) {
  setPreference("QuellGuid", "KEPT");
  context->getUserProfile()->setField(&UserProfileData::m_quellGuid, "KEPT");
  context->getUserProfile()->setField(&UserProfileData::m_deviceName, "River's desk");
  const std::string apps =
      "<applications><application><sapcode>QRVN</sapcode><version>25.0</version></application>"
      "<incompatible-application><sapcode>OLD</sapcode></incompatible-application></applications>";

  struct Case {
    standins::HttpReply reply;
    const char* guid;
  };
  const std::vector<Case> cases{
      {{.status = 200, .body = "{}"}, "KEPT"},
      {{.status = 200, .body = "not json"}, "KEPT"},
      {{.status = 500, .body = R"({"deviceId":"X"})"}, "KEPT"},
      {{.status = 200, .body = ""}, "KEPT"},
      {{.status = 200, .body = R"({"DEVICEID":"NEW"})"}, "NEW"},
  };
  for (const Case& one : cases) {
    services.answerUploads(one.reply);
    EXPECT_EQ(handle("UploadDataToQuell", apps), one.guid) << one.reply.body;
  }
  EXPECT_EQ(preference("QuellGuid"), "NEW");
  const Json::Value record = bodyOf(services.registrations().front());
  EXPECT_EQ(record["device-name"].asString(), "River's desk");
  ASSERT_EQ(record["applications"].size(), 2u);
  EXPECT_EQ(record["applications"][0]["sapcode"].asString(), "QRVN");
  EXPECT_EQ(record["applications"][1]["sapcode"].asString(), "VRDQ");
  EXPECT_EQ(record["incompatible-applications"][0]["sapcode"].asString(), "OLD");
  EXPECT_EQ(services.registrations().front().header("x-norvu-device-id"), "KEPT");

  // A payload that is not XML still uploads the device, without either list.
  handle("UploadDataToQuell", "<applications><broken>");
  const Json::Value bare = bodyOf(services.registrations().back());
  EXPECT_EQ(bare["device-type"].asString(), "Desktop");
  EXPECT_FALSE(bare.isMember("applications"));
  EXPECT_FALSE(bare.isMember("incompatible-applications"));
  EXPECT_FALSE(log.contains("Not able to parse apps json payload"));
}

TEST_F(DeviceRegistrationTest, AnAnswerThatArrivesAfterSignOutIsNotKeptForTheNextUser) {
  // The user signs out while the upload is on its way: the profile is emptied and the registration cleared.
  services.beforeEachUpload([this] {
    UserProfileData& profile = *context->getUserProfile();
    for (auto field : {&UserProfileData::m_userID, &UserProfileData::m_accessToken, &UserProfileData::m_quellGuid})
      profile.setField(field, "");
  });
  EXPECT_EQ(handle("UploadDataToQuell"), "");
  EXPECT_EQ(services.registrations().size(), 1u);
  EXPECT_EQ(preference("QuellGuid"), std::nullopt);
  EXPECT_EQ(context->getUserProfile()->field(&UserProfileData::m_quellGuid), "");
}

TEST_F(DeviceRegistrationTest, NothingIsUploadedWithoutATokenADeviceIdOrWithAHeaderThatBreaksItsLine) {
  context->getUserProfile()->setField(&UserProfileData::m_quellGuid, "BAD\r\nX-Injected: 1");
  EXPECT_EQ(handle("UploadDataToQuell"), "BAD\r\nX-Injected: 1");
  context->getUserProfile()->setField(&UserProfileData::m_quellGuid, "");
  context->getUserProfile()->setField(&UserProfileData::m_deviceID, "");
  EXPECT_EQ(handle("UploadDataToQuell"), "");
  context->getUserProfile()->setField(&UserProfileData::m_deviceID, "PROVISIONED-1");
  context->getUserProfile()->setField(&UserProfileData::m_accessToken, "");
  EXPECT_EQ(handle("UploadDataToQuell"), "");
  EXPECT_TRUE(services.registrations().empty());
  EXPECT_EQ(handle("isQuellServiceEnabled"), "true");
}

TEST_F(DeviceRegistrationTest, SignOutDeletesTheRegistrationThenThePushDeviceAndForgetsBothEvenWhenOneFails) {
  ASSERT_EQ(handle("DeviceRegistered", "<data><device-id>PUSH-1</device-id></data>"), "true");
  services.answerDeletions({.status = 500});

  handle("SignOut");

  ASSERT_TRUE(eventually([&] { return services.pushRequests().size() == 1; }));
  ASSERT_EQ(services.registrations().size(), 2u);
  const standins::HttpServerRequest registration = services.registrations().back();
  EXPECT_EQ(registration.method, "DELETE");
  EXPECT_EQ(registration.header("x-norvu-device-id"), "DEVICE-GUID-1");
  ASSERT_EQ(services.pushRequests().size(), 1u);
  const standins::HttpServerRequest push = services.pushRequests().front();
  EXPECT_EQ(push.method, "DELETE");
  EXPECT_EQ(push.path, standins::DeviceServices::kPushPath);
  EXPECT_EQ(push.header("x-norvu-device-id"), "PUSH-1");
  EXPECT_EQ(push.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(preference("QuellGuid"), std::nullopt);
  EXPECT_EQ(preference("PushDeviceID"), std::nullopt);  // the reset that follows forgets it
  // The registration goes first.
  const auto lines = log.lines();
  const auto at = [&](const std::string& text) {
    return std::ranges::find_if(lines, [&](const auto& line) { return line.text.starts_with(text); }) - lines.begin();
  };
  EXPECT_LT(at("deRegisterDeviceFromQuell: Device didn't successfully deregistered"),
            at("Inside :: deRegisterDeviceFromPellam"));
  EXPECT_LT(at("Inside :: deRegisterDeviceFromPellam"),
            at("deRegisterDeviceFromPellam: Device didn't successfully deregistered"));
  EXPECT_LT(at("deRegisterDeviceFromPellam: Device didn't successfully deregistered"), lines.size());
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(DeviceRegistrationTest, PushDeregistrationGoesToStagingInStgAndIsSkippedWithoutAPushDeviceId) {
  context->deRegisterDeviceFromPellam();
  EXPECT_TRUE(services.pushRequests().empty());

  setPreference("PushDeviceID", "PUSH-2");
  context->m_identityEnvironment.set("STG");
  context->deRegisterDeviceFromPellam();
  EXPECT_TRUE(services.pushRequests().empty());
  ASSERT_EQ(services.stagingPushRequests().size(), 1u);
  EXPECT_EQ(preference("PushDeviceID"), std::nullopt);  // deleted, so forgotten
}

TEST_F(DeviceRegistrationTest, PushStatusFollowsTheFeatureAndTheDaemonAndResendsTheStoredStatusFirst) {
  setPreference("PushDeviceID", "PUSH-1");
  ASSERT_EQ(handle("UpdateMachineDeviceToken", "TOKEN-A"), "true");
  ASSERT_EQ(handle("UpdateMachineDeviceToken", "TOKEN-A"), "true");  // the same: nothing
  EXPECT_EQ(preference("MachineDeviceToken"), "TOKEN-A");

  context->m_devicePushEnabled = false;
  handle("HandleDevicePushNotificationStatus");
  context->m_devicePushEnabled = true;
  daemons = 0;
  handle("HandleDevicePushNotificationStatus");
  daemons = std::nullopt;  // the check fails: taken as running
  handle("HandleDevicePushNotificationStatus");

  const std::string ids = "<pushDeviceID>PUSH-1</pushDeviceID><machineDeviceToken>TOKEN-A</machineDeviceToken>";
  const std::string featureOff = "DisableDevicePush: <data><reason>FeatureDisabled</reason>" + ids + "</data>";
  const std::string noDaemon = "DisableDevicePush: <data><reason>PushServiceNotRunning</reason>" + ids + "</data>";
  EXPECT_THAT(engineMessages(),
              ElementsAre("UpdateMachineDeviceToken: <data><machineDeviceToken>TOKEN-A</machineDeviceToken></data>",
                          featureOff, featureOff, noDaemon, noDaemon, "EnableDevicePush: <data>" + ids + "</data>"));
}

TEST_F(DeviceRegistrationTest, AnIdThatCannotBeAHeaderIsRefusedOnArrivalAndRegistrationAndSignOutGoOn) {
  // Each hostile GUID answers one upload, which keeps the machine's GUID; the next upload is then made as usual.
  for (const char* hostile : {R"({"deviceId":"EVIL\r\nX-Injected: 1"})", R"({"deviceId":"EVIL\nX"})",
                              R"({"deviceId":"EVIL\rX"})", R"({"deviceId":"EVIL\u0000X"})"}) {
    services.answerUploads({.status = 200, .body = hostile});
    EXPECT_EQ(handle("UploadDataToQuell"), "") << hostile;
    EXPECT_EQ(preference("QuellGuid"), std::nullopt) << hostile;
  }
  EXPECT_EQ(services.registrations().size(), 4u);
  services.answerUploads({.status = 200, .body = R"({"deviceId":"DEVICE-GUID-1"})"});
  // A push device id that cannot be a header is not kept either; the registration it announces goes on.
  EXPECT_EQ(handle("DeviceRegistered", "<data><device-id>PUSH-1&#13;&#10;X-Injected: 1</device-id></data>"), "true");
  EXPECT_EQ(preference("PushDeviceID"), std::nullopt);
  EXPECT_EQ(context->m_pushDeviceId.get(), "");
  ASSERT_EQ(services.registrations().size(), 5u);
  EXPECT_EQ(preference("QuellGuid"), "DEVICE-GUID-1");
  EXPECT_EQ(handle("DeviceRegistered", "<data><device-id>PUSH-2</device-id></data>"), "true");
  EXPECT_EQ(preference("PushDeviceID"), "PUSH-2");

  handle("SignOut");
  ASSERT_TRUE(eventually([&] { return services.pushRequests().size() == 1; }));
  EXPECT_EQ(services.pushRequests().front().header("x-norvu-device-id"), "PUSH-2");
  ASSERT_EQ(services.registrations().size(), 6u);
  EXPECT_EQ(services.registrations().back().method, "DELETE");
  EXPECT_EQ(services.registrations().back().header("x-norvu-device-id"), "DEVICE-GUID-1");
}

TEST_F(DeviceRegistrationTest, TwoRegistrationsAtOnceUploadOnceAndBothAnnounceThatGuid) {
  // Each upload gets an id of its own. The first is answered once a second arrives, or after half a second.
  std::mutex mutex;
  std::condition_variable arrived;
  int uploads = 0;
  services.beforeEachUpload([&] {
    std::unique_lock lock(mutex);
    const int number = ++uploads;
    services.answerUploads({.status = 200, .body = R"({"deviceId":"DEVICE-)" + std::to_string(number) + R"("})"});
    arrived.notify_all();
    if (number == 1) arrived.wait_for(lock, 500ms, [&] { return uploads > 1; });
  });
  {
    std::jthread first([&] { handle("DeviceRegistered", "<data><device-id>PUSH-1</device-id></data>"); });
    std::jthread second([&] { handle("DeviceRegistered", "<data><device-id>PUSH-1</device-id></data>"); });
  }
  ASSERT_EQ(services.registrations().size(), 1u);
  EXPECT_EQ(preference("QuellGuid"), "DEVICE-1");
  const auto announced = host.sent("UpdateQuellGuid");
  ASSERT_FALSE(announced.empty());
  for (const FakeHost::Sent& sent : announced) EXPECT_EQ(XmlReader(sent.xmlData).text("/data/QuellGuid"), "DEVICE-1");

  // Sign-out deletes the one registration there is.
  handle("SignOut");
  ASSERT_TRUE(eventually([&] { return services.registrations().size() == 2; }));
  EXPECT_EQ(services.registrations().back().header("x-norvu-device-id"), "DEVICE-1");
}

TEST_F(DeviceRegistrationTest, ARegistrationWaitingForAnotherGivesUpAtAStopAndACallBackFromInsideAnUploadGoesThrough) {
  // The first upload is held until the test lets it go.
  std::promise<void> arrived;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  services.beforeEachUpload([&] {
    services.beforeEachUpload({});
    arrived.set_value();
    released.wait();
  });
  std::jthread first([&] { handle("UploadDataToQuell"); });
  ASSERT_EQ(arrived.get_future().wait_for(10s), std::future_status::ready);
  std::stop_source stop;
  std::future<std::string> waiting = std::async(std::launch::async, [&] {
    const os::StopScope scope(stop.get_token());
    return handle("UploadDataToQuell");
  });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "it waits for the upload under way";
  stop.request_stop();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "");  // no upload of its own
  release.set_value();
  first.join();
  EXPECT_EQ(services.registrations().size(), 1u);

  // The host answers the store of the GUID by delivering another message on the same thread.
  std::string nested;
  onGuidStored = [&] { nested = handle("UploadDataToQuell"); };
  context->getUserProfile()->setField(&UserProfileData::m_quellGuid, "");
  setPreference("QuellGuid", "");
  services.answerUploads({.status = 200, .body = R"({"deviceId":"DEVICE-GUID-2"})"});
  const std::size_t before = services.registrations().size();
  std::future<std::string> outer = std::async(std::launch::async, [&] { return handle("UploadDataToQuell"); });
  ASSERT_EQ(outer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(outer.get(), "DEVICE-GUID-2");
  EXPECT_EQ(nested, "DEVICE-GUID-2");
  EXPECT_EQ(services.registrations().size(), before + 2) << "the call from inside made its own upload";
}

}  // namespace
