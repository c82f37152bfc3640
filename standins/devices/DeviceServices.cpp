#include "standins/devices/DeviceServices.h"

#include "standins/Sandbox.h"

namespace standins {

DeviceServices::DeviceServices(const std::string& folder)
    : m_authority(folder),
      m_registration(m_authority.issue("registration")),
      m_push(m_authority.issue("push")),
      m_stagingPush(m_authority.issue("push-staging")) {
  m_upload.body = R"({"deviceId":"DEVICE-GUID-1"})";
  m_registration.route("POST", kRegistrationPath, [this](const HttpServerRequest&) {
    std::function<void()> before;
    {
      const std::lock_guard lock(m_mutex);
      before = m_beforeUpload;
    }
    if (before) before();
    const std::lock_guard lock(m_mutex);
    return m_upload;
  });
  const auto deletion = [this](const HttpServerRequest&) {
    const std::lock_guard lock(m_mutex);
    return m_deletion;
  };
  m_registration.route("DELETE", kRegistrationPath, deletion);
  m_push.route("DELETE", kPushPath, deletion);
  m_stagingPush.route("DELETE", kPushPath, deletion);
}

void DeviceServices::beforeEachUpload(std::function<void()> action) {
  const std::lock_guard lock(m_mutex);
  m_beforeUpload = std::move(action);
}

void DeviceServices::useFrom(Sandbox& sandbox) const {
  sandbox.setSetting("quellServiceHost", hostOf(m_registration));
  sandbox.setSetting("pellamServiceHost", hostOf(m_push));
  sandbox.setSetting("pellamStagingServiceHost", hostOf(m_stagingPush));
  sandbox.setSetting("caFile", m_authority.caFile());
}

void DeviceServices::answerUploads(HttpReply reply) {
  const std::lock_guard lock(m_mutex);
  m_upload = std::move(reply);
}

void DeviceServices::answerDeletions(HttpReply reply) {
  const std::lock_guard lock(m_mutex);
  m_deletion = std::move(reply);
}

}  // namespace standins
