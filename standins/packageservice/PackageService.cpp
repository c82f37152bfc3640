#include "standins/packageservice/PackageService.h"

#include <algorithm>

#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "standins/Sandbox.h"

namespace standins {

namespace {

/// The value of one query parameter, decoded; "" when absent.
std::string queryValue(const std::string& target, const std::string& name) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return "";
  std::vector<std::string> pairs;
  StringUtils::SplitStrings(pairs, target.substr(query + 1), "&");
  for (const std::string& pair : pairs) {
    if (!pair.starts_with(name + "=")) continue;
    std::string value = pair.substr(name.size() + 1);
    StringUtils::GetURLDecodedString(value);
    return value;
  }
  return "";
}

}  // namespace

PackageService::PackageService(const std::string& folder)
    : PackageService(std::make_unique<CertificateAuthority>(folder), nullptr) {}

PackageService::PackageService(const CertificateAuthority& authority) : PackageService(nullptr, &authority) {}

PackageService::PackageService(std::unique_ptr<CertificateAuthority> own, const CertificateAuthority* shared)
    : m_ownAuthority(std::move(own)),
      m_authority(shared ? *shared : *m_ownAuthority),
      m_server(m_authority.issue("packages")) {
  m_server.route("GET", kApplicationsPath, [this](const HttpServerRequest& request) { return applications(request); });
  addRelease(m_publicRelease, R"({"notes":["Faster start-up"]})");
}

void PackageService::useFrom(Sandbox& sandbox) const {
  sandbox.setSetting("packageServiceURL", url() + kApplicationsPath);
  sandbox.setSetting("packageServiceHarrowURL", url() + kApplicationsPath);
  sandbox.setSetting("caFile", m_authority.caFile());
}

void PackageService::setPublicRelease(std::string version) {
  const std::lock_guard lock(m_mutex);
  m_publicRelease = std::move(version);
}

void PackageService::addRelease(const std::string& version, std::string notesJson) {
  {
    const std::lock_guard lock(m_mutex);
    m_notes[version] = std::move(notesJson);
  }
  m_server.route("GET", std::string(kNotesPrefix) + version + "/ClientData.json",
                 [this](const HttpServerRequest& request) { return notes(request); });
}

void PackageService::setLauncherManifest(std::string manifestXml, bool relative) {
  std::string version;
  {
    const std::lock_guard lock(m_mutex);
    m_launcherManifest = std::move(manifestXml);
    m_relativeManifest = relative;
    version = m_launcherVersion;
  }
  m_server.route("GET", std::string(kLauncherPrefix) + version + "/manifest.xml",
                 [this](const HttpServerRequest&) { return manifest(); });
}

std::vector<HttpServerRequest> PackageService::manifestRequests() const {
  std::vector<HttpServerRequest> found;
  for (HttpServerRequest& request : m_server.requests()) {
    if (request.path.starts_with(kLauncherPrefix)) found.push_back(std::move(request));
  }
  return found;
}

HttpReply PackageService::manifest() {
  const std::lock_guard lock(m_mutex);
  if (m_launcherManifest.empty()) return {.status = 404};
  return {.status = 200, .headers = {{"Content-Type", "application/xml"}}, .body = m_launcherManifest};
}

void PackageService::answerAlways(std::string version) {
  const std::lock_guard lock(m_mutex);
  m_answerAlways = std::move(version);
}

void PackageService::failNext(std::vector<HttpReply> replies) {
  const std::lock_guard lock(m_mutex);
  m_failures = std::move(replies);
}

std::vector<HttpServerRequest> PackageService::versionRequests() const {
  std::vector<HttpServerRequest> found;
  for (HttpServerRequest& request : m_server.requests()) {
    if (request.path == kApplicationsPath) found.push_back(std::move(request));
  }
  return found;
}

std::vector<HttpServerRequest> PackageService::notesRequests() const {
  std::vector<HttpServerRequest> found;
  for (HttpServerRequest& request : m_server.requests()) {
    if (request.path.starts_with(kNotesPrefix)) found.push_back(std::move(request));
  }
  return found;
}

std::string PackageService::versionDocument(const std::string& version) const {
  std::string launcher;
  bool known = false;
  bool relative = false;
  {
    const std::lock_guard lock(m_mutex);
    launcher = m_launcherVersion;
    known = m_notes.contains(version);
    relative = m_relativeManifest;
  }
  const std::string manifestPath = "/runnel/" + launcher + "/manifest.xml";
  XmlBuilder document("applications");
  document.add(XmlBuilder("cdn").add("secure", url() + "/cdn"));
  if (known) {
    document.add(XmlBuilder("application")
                     .add("name", "Starloom")
                     .add("version", version)
                     .add("releaseNotesUrl", "/notes/" + version + "/"));
  }
  document.add(
      XmlBuilder("application")
          .add("name", "LumoRunnel")
          .add("version", launcher)
          .add(XmlBuilder("packageSets")
                   .add(XmlBuilder("packageSet")
                            .add(XmlBuilder("packages")
                                     .add(XmlBuilder("package").add(
                                         "manifestUrl", relative ? manifestPath : url() + "/cdn" + manifestPath))))));
  return document.str();
}

HttpReply PackageService::applications(const HttpServerRequest& request) {
  std::string version = queryValue(request.target, "version");
  {
    const std::lock_guard lock(m_mutex);
    if (!m_failures.empty()) {
      HttpReply failure = m_failures.front();
      m_failures.erase(m_failures.begin());
      return failure;
    }
    if (version.empty()) version = m_publicRelease;
    if (!m_answerAlways.empty()) version = m_answerAlways;
  }
  return {.status = 200, .headers = {{"Content-Type", "application/xml"}}, .body = versionDocument(version)};
}

HttpReply PackageService::notes(const HttpServerRequest& request) {
  const std::string release =
      request.path.substr(std::string(kNotesPrefix).size(), request.path.rfind('/') - std::string(kNotesPrefix).size());
  const std::lock_guard lock(m_mutex);
  const auto found = m_notes.find(release);
  if (found == m_notes.end() || found->second.empty()) return {.status = 404};
  return {.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = found->second};
}

}  // namespace standins
