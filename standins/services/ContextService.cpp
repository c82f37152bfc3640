#include "standins/services/ContextService.h"

#include "platform/xml/XmlBuilder.h"
#include "standins/Sandbox.h"

namespace standins {

ContextService::ContextService(const CertificateAuthority& authority) : m_server(authority.issue("context-service")) {
  const auto answer = [this](std::string ContextService::*body, int ContextService::*status,
                             bool ContextService::*silent) {
    return [this, body, status, silent](const HttpServerRequest&) {
      const std::lock_guard lock(m_mutex);
      HttpReply reply;
      if (silent && this->*silent) {
        reply.fault = HttpReply::Fault::Silent;
        return reply;
      }
      reply.status = this->*status;
      reply.body = this->*body;
      reply.headers = {{"Content-Type", "application/xml"}};
      return reply;
    };
  };
  m_server.route(
      "GET", kFeaturesPath,
      answer(&ContextService::m_features, &ContextService::m_featuresStatus, &ContextService::m_featuresSilent));
  m_server.route("GET", kMarketingPath,
                 answer(&ContextService::m_marketing, &ContextService::m_marketingStatus, nullptr));
}

void ContextService::useFrom(Sandbox& sandbox) const {
  sandbox.setSetting("contextServiceHost", host());
}

std::string ContextService::host() const {
  return "127.0.0.1:" + std::to_string(m_server.port());
}

void ContextService::setFeatures(std::string xml, int status) {
  const std::lock_guard lock(m_mutex);
  m_features = std::move(xml);
  m_featuresStatus = status;
}

void ContextService::setMarketingContext(std::string xml, int status) {
  const std::lock_guard lock(m_mutex);
  m_marketing = std::move(xml);
  m_marketingStatus = status;
}

void ContextService::setFeaturesSilent(bool silent) {
  {
    const std::lock_guard lock(m_mutex);
    m_featuresSilent = silent;
  }
  if (!silent) m_server.endSilences();
}

std::vector<HttpServerRequest> ContextService::requests(const std::string& path) const {
  std::vector<HttpServerRequest> found;
  for (auto& request : m_server.requests()) {
    if (request.path == path) found.push_back(std::move(request));
  }
  return found;
}

std::string ContextService::featureResponse(const std::vector<Entry>& entries) {
  XmlBuilder response("feature-response");
  for (const Entry& entry : entries) {
    XmlBuilder element("feature-entry");
    element.attribute("id", entry.id).attribute("state", entry.state);
    if (!entry.data.empty()) element.add("data", entry.data);
    response.add(element);
  }
  return response.str();
}

}  // namespace standins
