#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"

namespace standins {

class Sandbox;

/// The identity services over loopback TLS, standing in for the real ones: the delegated sign-in URLs, the code to
/// device-token exchange, the organisations of a user, the sign-in context parameters, the public profile with its
/// entity tag, and the avatar pictures. One server answers for every host; `useFrom` points the library's settings
/// at it. Any thread may configure it while it runs.
class IdentityService {
public:
  /// Makes its own certificate authority in `folder`, which must exist.
  explicit IdentityService(const std::string& folder);
  ~IdentityService();
  IdentityService(const IdentityService&) = delete;
  IdentityService& operator=(const IdentityService&) = delete;

  /// Makes every identity host of every environment this server, and trusts its authority.
  void useFrom(Sandbox& sandbox) const;
  /// "127.0.0.1:PORT", as the settings name a host.
  std::string host() const;
  /// "https://127.0.0.1:PORT".
  std::string url() const { return m_server.url(); }
  const std::string& caFile() const { return m_authority.caFile(); }
  /// The authority that the library trusts once `useFrom` ran; other services on loopback share it.
  const CertificateAuthority& authority() const { return m_authority; }
  HttpServer& server() { return m_server; }

  // What the services know. Each has a working default.
  /// An authorisation code that the exchange turns into `deviceToken`.
  void addAuthCode(const std::string& code, const std::string& deviceToken);
  /// The public profile of a user id: first name and pictures by size; answered with `etag`.
  void setPublicProfile(const std::string& userId, std::string firstName, std::map<int, std::string> pictures,
                        std::string etag);

  /// The requests received, in order.
  std::vector<HttpServerRequest> requests() const { return m_server.requests(); }
  std::vector<HttpServerRequest> requests(const std::string& path) const;

  static constexpr const char* kDelegatedPath = "/quesk/delegation/browser/v1/urls";
  static constexpr const char* kTokenPath = "/tollan/token/v1";
  static constexpr const char* kOrganisationsPath = "/tollan/organizations/v2";
  static constexpr const char* kSignInContextPath = "/signinparams/v1";
  static constexpr const char* kPublicProfilePrefix = "/v2/users/";
  static constexpr const char* kPicturePrefix = "/pictures/";

private:
  struct PublicProfile {
    std::string firstName;
    std::map<int, std::string> pictures;
    std::string etag;
  };

  HttpReply delegatedUrls(const HttpServerRequest& request);
  HttpReply token(const HttpServerRequest& request);
  HttpReply organisations(const HttpServerRequest& request);
  HttpReply signInContext(const HttpServerRequest& request);
  HttpReply publicProfile(const HttpServerRequest& request);

  CertificateAuthority m_authority;
  HttpServer m_server;

  mutable std::mutex m_mutex;  // guards what follows; never held while the server sends
  std::string m_clientId = "PxtjsjygCaa_b2_7";
  std::string m_clientSecret = "0b9e7d21-5c6a-4f3e-8d2c-1a0b9c8d7e02";
  std::map<std::string, std::string> m_authCodes{{"auth-code-1", "device-token-from-code-1"}};
  std::map<std::string, std::string> m_deviceTokens;  // issued token to the code it came from
  std::string m_internalUrl = "https://signin.test/delegated/internal";
  std::string m_externalUrl = "https://signin.test/delegated/external";
  std::vector<std::string> m_orgIds{"ORG-1@norvu.test", "ORG-2@norvu.test"};
  std::string m_registrationId = "registration-7";
  std::string m_queryParam = "ctx=desktop&reg=registration-7";
  std::map<std::string, PublicProfile> m_publicProfiles;
};

}  // namespace standins
