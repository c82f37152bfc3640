#include "standins/services/PersonalisationService.h"

#include "standins/Sandbox.h"

namespace standins {

PersonalisationService::PersonalisationService(const CertificateAuthority& authority)
    : m_server(authority.issue("personalisation-service")) {
  m_server.route("POST", kContentPath, [this](const HttpServerRequest&) {
    std::function<void()> before;
    {
      const std::lock_guard lock(m_mutex);
      before = m_beforeReply;
    }
    if (before) before();
    const std::lock_guard lock(m_mutex);
    HttpReply reply;
    reply.status = m_status;
    reply.body = m_reply;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
  });
}

void PersonalisationService::useFrom(Sandbox& sandbox) const {
  sandbox.setSetting("merrowServiceURL", url());
}

void PersonalisationService::beforeEachReply(std::function<void()> action) {
  const std::lock_guard lock(m_mutex);
  m_beforeReply = std::move(action);
}

void PersonalisationService::setReply(std::string json, int status) {
  const std::lock_guard lock(m_mutex);
  m_reply = std::move(json);
  m_status = status;
}

}  // namespace standins
