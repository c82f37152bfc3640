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

/// The package service and its content delivery over loopback TLS: the applications endpoint answers the version
/// document of the desktop app and the launcher package, and the delivery serves each release's notes. Without a
/// "version" in the query it answers the public release; with one it answers that release, or a document without
/// the desktop app when it knows none. Any thread may configure it while it runs.
class PackageService {
public:
  /// Makes its own certificate authority in `folder`, which must exist.
  explicit PackageService(const std::string& folder);
  /// Its certificate comes from `authority`, which must outlive it.
  explicit PackageService(const CertificateAuthority& authority);
  PackageService(const PackageService&) = delete;
  PackageService& operator=(const PackageService&) = delete;

  /// Points both package-service settings of the library at this server, and trusts its authority.
  void useFrom(Sandbox& sandbox) const;
  std::string url() const { return m_server.url(); }
  HttpServer& server() { return m_server; }

  /// The public release; "6.2.0" until changed.
  void setPublicRelease(std::string version);
  /// A release that a request may name, with the notes its delivery serves ("" serves none).
  void addRelease(const std::string& version, std::string notesJson);
  /// The launcher package's manifest that the delivery serves at the address the version document names; with
  /// `relative` that address is a path below the secure delivery base. Without a manifest the address answers 404.
  void setLauncherManifest(std::string manifestXml, bool relative = false);
  /// The launcher manifest's requests, in order.
  std::vector<HttpServerRequest> manifestRequests() const;
  /// Answers this release whatever a request names, as a misconfigured service would; "" ends that.
  void answerAlways(std::string version);
  /// Further replies to the applications endpoint, in turn, before it answers from what it knows.
  void failNext(std::vector<HttpReply> replies);

  /// The applications endpoint's requests, in order.
  std::vector<HttpServerRequest> versionRequests() const;
  std::vector<HttpServerRequest> notesRequests() const;

  /// The version document of a release, as the service answers it.
  std::string versionDocument(const std::string& version) const;

  static constexpr const char* kApplicationsPath = "/core/v1/applications";
  static constexpr const char* kNotesPrefix = "/cdn/notes/";
  static constexpr const char* kLauncherPrefix = "/cdn/runnel/";

private:
  PackageService(std::unique_ptr<CertificateAuthority> own, const CertificateAuthority* shared);
  HttpReply applications(const HttpServerRequest& request);
  HttpReply notes(const HttpServerRequest& request);
  HttpReply manifest();

  std::unique_ptr<CertificateAuthority> m_ownAuthority;  // null when the authority is shared
  const CertificateAuthority& m_authority;
  mutable std::mutex m_mutex;  // guards the fields below
  std::string m_publicRelease = "6.2.0";
  std::string m_launcherVersion = "5.3.0.12";
  std::map<std::string, std::string> m_notes;  // release to notes
  std::vector<HttpReply> m_failures;
  std::string m_answerAlways;
  std::string m_launcherManifest;
  bool m_relativeManifest = false;
  HttpServer m_server;  // last: it stops serving before the fields that its handlers read go
};

}  // namespace standins
