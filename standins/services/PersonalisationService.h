#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"

namespace standins {

class Sandbox;

/// The personalisation service over loopback TLS, standing in for the real one: answers each content request with
/// the JSON and status a test gives it. Any thread may configure it while it runs.
class PersonalisationService {
public:
  static constexpr const char* kContentPath = "/v1/fetchcontent";

  explicit PersonalisationService(const CertificateAuthority& authority);

  /// Points the library's personalisation service at it.
  void useFrom(Sandbox& sandbox) const;
  std::string url() const { return m_server.url(); }

  void setReply(std::string json, int status = 200);
  /// Runs on the server's thread before each later reply, with no lock of the stand-in held.
  void beforeEachReply(std::function<void()> action);
  std::vector<HttpServerRequest> requests() const { return m_server.requests(); }
  /// To answer otherwise than with the reply set.
  HttpServer& server() { return m_server; }

private:
  HttpServer m_server;
  mutable std::mutex m_mutex;  // guards what follows; never held while the server sends
  std::string m_reply = "{}";
  int m_status = 200;
  std::function<void()> m_beforeReply;
};

}  // namespace standins
