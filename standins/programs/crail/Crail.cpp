// Stands in for the product-install-manager library. What is installed comes from "fixture.xml" beside it:
//
//   <Crail>
//     <ProductsInfo>
//       <ProductInfo><SAPCode/><ScrivoVersion/><Platform/><BuildVersion/><DisplayName/>
//         optional: <InstallLanguage/> <Executable/> (started on a launch request; relative to this folder)
//                   <ReferenceCount/> <ParentProducts/> <Moved>true</Moved></ProductInfo>
//     </ProductsInfo>
//     <UpdatesEnabled>false</UpdatesEnabled>          (true without it)
//     <Status entry="ENTRY">CODE</Status>             (the entry answers CODE and does nothing else; 138 asks for
//                                                      a larger buffer every time)
//     <Hold entry="ENTRY"/>                           (the entry answers only once no file "hold" lies beside it)
//   </Crail>
//
// Every call is added to "calls.txt" beside it. Built without CRAIL_FULL it lacks three entry points.

#include <spawn.h>
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "standins/programs/LibraryFixture.h"

extern char** environ;

namespace {

constexpr int kNotInstalled = 2;
constexpr int kLaunchFailed = 3;
constexpr int kBadRequest = 4;

using fixture::childText;
using fixture::Document;

/// What a request names.
struct Request {
  explicit Request(const char* xml) : document(xml ? xml : "") {}

  std::string get(const char* query) const { return document.text(query).value_or(""); }
  std::string code() const { return get("/DriverInfo/ProductInfo/SAPCode"); }
  std::string version() const { return get("/DriverInfo/ProductInfo/ScrivoVersion"); }
  std::string platform() const { return get("/DriverInfo/ProductInfo/Platform"); }
  std::string language() const { return get("/DriverInfo/RequestInfo/InstallLanguage"); }

  Document document;
};

/// The installed products that match a request; its version only when `byVersion`.
std::vector<xmlNodePtr> matching(const Document& installed, const Request& request, bool byVersion) {
  std::vector<xmlNodePtr> found;
  for (xmlNodePtr product : installed.nodes("/Crail/ProductsInfo/ProductInfo")) {
    const std::string language = childText(product, "InstallLanguage");
    if (childText(product, "SAPCode") == request.code() && childText(product, "Platform") == request.platform() &&
        (!byVersion || childText(product, "ScrivoVersion") == request.version()) &&
        (request.language().empty() || language.empty() || language == request.language())) {
      found.push_back(product);
    }
  }
  return found;
}

/// The status an entry was told to answer, growing a buffer's wish each time it is 138.
std::optional<int> scripted(const Document& installed, const char* entry, int* size = nullptr) {
  const auto status = installed.scriptedStatus(entry);
  if (status && *status == 138 && size) *size += 100;
  return status;
}

/// Returns once the entry may answer: at once, unless the fixture holds it. Only the full library has an entry that may
/// be held.
[[maybe_unused]] void holdIfAsked(const Document& installed, const char* entry) {
  if (installed.text("/Crail/Hold/@entry") != entry) return;
  const std::filesystem::path hold = std::filesystem::path(fixture::ownFolder()) / "hold";
  const timespec tick{0, 10'000'000};
  while (std::filesystem::exists(hold)) nanosleep(&tick, nullptr);
}

int start(const std::string& executable, const std::string& joinedArguments) {
  std::vector<std::string> arguments{executable};
  std::istringstream split(joinedArguments);
  for (std::string argument; std::getline(split, argument, ';');) arguments.push_back(argument);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? 0 : kLaunchFailed;
}

}  // namespace

extern "C" {

[[gnu::visibility("default")]] int crailCreateSession(void** session) {
  fixture::recordCall("crailCreateSession");
  if (session) *session = nullptr;
  return 0;
}

[[gnu::visibility("default")]] int crailTerminateSession(void** session) {
  fixture::recordCall("crailTerminateSession");
  if (session) *session = nullptr;
  return 0;
}

[[gnu::visibility("default")]] int crailSetLogger(void* /*context*/) {
  fixture::recordCall("crailSetLogger");
  return 0;
}

[[gnu::visibility("default")]] int crailGetProductInstallStatus(void* /*session*/, const char* xml, int* installed) {
  fixture::recordCall("crailGetProductInstallStatus", xml ? xml : "");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailGetProductInstallStatus")) return *status;
  const Request request(xml);
  if (!request.document || !installed) return kBadRequest;
  *installed = matching(fixture, request, true).empty() ? 0 : 1;
  return 0;
}

[[gnu::visibility("default")]] int crailLaunchProduct(void* /*session*/, const char* xml, void* /*out*/) {
  fixture::recordCall("crailLaunchProduct", xml ? xml : "");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailLaunchProduct")) return *status;
  const Request request(xml);
  if (!request.document) return kBadRequest;
  const auto products = matching(fixture, request, true);
  if (products.empty()) return kNotInstalled;
  std::filesystem::path executable = childText(products.front(), "Executable");
  if (executable.empty()) return kLaunchFailed;
  if (executable.is_relative()) executable = std::filesystem::path(fixture::ownFolder()) / executable;
  return start(executable, request.get("/DriverInfo/RequestInfo/commandLineArgument"));
}

[[gnu::visibility("default")]] int crailGetProductInstalledVersions(void* /*session*/, const char* xml, char* buffer,
                                                                    int* size) {
  fixture::recordCall("crailGetProductInstalledVersions", xml ? xml : "");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailGetProductInstalledVersions", size)) return *status;
  const Request request(xml);
  if (!request.document) return kBadRequest;
  std::string versions;
  for (xmlNodePtr product : matching(fixture, request, false)) {
    versions += (versions.empty() ? "" : ",") + childText(product, "ScrivoVersion");
  }
  return fixture::copyOut(versions, buffer, size);
}

[[gnu::visibility("default")]] int crailGetProductReferenceInfo(const char* xml, char* buffer, int* size, int* count) {
  fixture::recordCall("crailGetProductReferenceInfo", xml ? xml : "");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailGetProductReferenceInfo", size)) return *status;
  const Request request(xml);
  if (!request.document || !count) return kBadRequest;
  const auto products = matching(fixture, request, true);
  if (products.empty()) return kNotInstalled;
  *count = std::atoi(childText(products.front(), "ReferenceCount").c_str());
  return fixture::copyOut(childText(products.front(), "ParentProducts"), buffer, size);
}

[[gnu::visibility("default")]] int crailGetProductInstallDirIsMoved(void* /*session*/, const char* xml, bool* moved) {
  fixture::recordCall("crailGetProductInstallDirIsMoved", xml ? xml : "");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailGetProductInstallDirIsMoved")) return *status;
  const Request request(xml);
  if (!request.document || !moved) return kBadRequest;
  const auto products = matching(fixture, request, true);
  if (products.empty()) return kNotInstalled;
  *moved = childText(products.front(), "Moved") == "true";
  return 0;
}

#ifdef CRAIL_FULL

[[gnu::visibility("default")]] int crailSetLoggerFnPtr(void (* /*log*/)(int, const char*, const char*, const char*,
                                                                        const char*, const char*, ...)) {
  fixture::recordCall("crailSetLoggerFnPtr");
  return 0;
}

[[gnu::visibility("default")]] int crailAreUpdatesEnabled(bool* enabled) {
  fixture::recordCall("crailAreUpdatesEnabled");
  const Document fixture = Document::beside();
  if (const auto status = scripted(fixture, "crailAreUpdatesEnabled")) return *status;
  if (!enabled) return kBadRequest;
  *enabled = fixture.text("/Crail/UpdatesEnabled").value_or("true") != "false";
  return 0;
}

[[gnu::visibility("default")]] int crailGetInstalledProductsList(void* /*session*/, char* buffer, int* size) {
  fixture::recordCall("crailGetInstalledProductsList");
  const Document fixture = Document::beside();
  holdIfAsked(fixture, "crailGetInstalledProductsList");
  if (const auto status = scripted(fixture, "crailGetInstalledProductsList", size)) return *status;
  const auto list = fixture.nodes("/Crail/ProductsInfo");
  return fixture::copyOut(list.empty() ? "<ProductsInfo/>" : fixture::serialize(list.front()), buffer, size);
}

#endif
}
