#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"

namespace standins {

class Sandbox;

/// The context service over loopback TLS, standing in for the real one: answers the user context (feature entries)
/// and the marketing context with what a test gives it. Any thread may configure it while it runs.
class ContextService {
public:
  static constexpr const char* kFeaturesPath = "/norvu-harrow-external/core/v2/features";
  static constexpr const char* kMarketingPath = "/norvu-harrow-external/core/v2/context";

  /// Its certificate comes from `authority`, which the library must trust.
  explicit ContextService(const CertificateAuthority& authority);

  /// Points the library's context-service host at it.
  void useFrom(Sandbox& sandbox) const;
  /// "127.0.0.1:PORT".
  std::string host() const;
  std::string url() const { return m_server.url(); }

  /// The feature XML it answers, with this status.
  void setFeatures(std::string xml, int status = 200);
  void setMarketingContext(std::string xml, int status = 200);
  /// While silent, it answers no feature fetch. Speaking again, it answers those still waiting 503, and later ones
  /// as before.
  void setFeaturesSilent(bool silent);

  std::vector<HttpServerRequest> requests(const std::string& path) const;
  HttpServer& server() { return m_server; }

  /// A `feature-response` of entries, each (id, state, data); data is written as escaped text.
  struct Entry {
    std::string id;
    std::string state = "ENABLED";
    std::string data;
  };
  static std::string featureResponse(const std::vector<Entry>& entries);

private:
  HttpServer m_server;
  mutable std::mutex m_mutex;  // guards what follows; never held while the server sends
  std::string m_features = "<feature-response/>";
  int m_featuresStatus = 200;
  bool m_featuresSilent = false;
  std::string m_marketing = "<context-response/>";
  int m_marketingStatus = 200;
};

}  // namespace standins
