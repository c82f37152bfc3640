#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"

namespace standins {

class Sandbox;

/// The device-registration service and the push service (production and staging) over loopback TLS. Registration
/// answers each upload with the same device id; a test can script any answer, one for each upload too. Any thread may
/// configure it.
class DeviceServices {
public:
  static constexpr const char* kRegistrationPath = "/quell/v1/user/device";
  static constexpr const char* kPushPath = "/pellam/v2/device/macos";

  /// Makes its own certificate authority in `folder`, which must exist.
  explicit DeviceServices(const std::string& folder);
  DeviceServices(const DeviceServices&) = delete;
  DeviceServices& operator=(const DeviceServices&) = delete;

  /// Points the library's settings at the three servers and trusts their authority.
  void useFrom(Sandbox& sandbox) const;

  /// What every later upload gets; by default 200 with {"deviceId":"DEVICE-GUID-1"}.
  void answerUploads(HttpReply reply);
  /// Runs on the server's thread before each later upload is answered, with no lock of the stand-in held; an answer
  /// that it sets answers that upload.
  void beforeEachUpload(std::function<void()> action);
  /// What every later deletion gets, on either service; by default 200.
  void answerDeletions(HttpReply reply);

  /// The requests of each server, in order.
  std::vector<HttpServerRequest> registrations() const { return m_registration.requests(); }
  std::vector<HttpServerRequest> pushRequests() const { return m_push.requests(); }
  std::vector<HttpServerRequest> stagingPushRequests() const { return m_stagingPush.requests(); }

  static std::string hostOf(const HttpServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

private:
  CertificateAuthority m_authority;
  HttpServer m_registration;
  HttpServer m_push;
  HttpServer m_stagingPush;
  mutable std::mutex m_mutex;  // guards the two replies and the action
  HttpReply m_upload;
  HttpReply m_deletion;
  std::function<void()> m_beforeUpload;
};

}  // namespace standins
