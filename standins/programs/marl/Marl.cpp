// Stands in for the second product-install-manager library. What is installed comes from "fixture.xml" beside it:
//
//   <Marl>
//     <package_installation_info>
//       <installed_package_element><name>TESSEL</name><version>6.1.0</version></installed_package_element>
//     </package_installation_info>
//     <Raw>text</Raw>                          (answered in place of the package document)
//     <FreezePanelsOnQuit>true</FreezePanelsOnQuit>
//     <Status entry="ENTRY">CODE</Status>      (the entry answers CODE and does nothing else)
//   </Marl>
//
// A reference is made for an existing folder only. Every call is added to "calls.txt" beside it. Built without
// MARL_FULL it lacks the package list and the self-update check.

#include <filesystem>
#include <string>

#include "standins/programs/LibraryFixture.h"

namespace {

constexpr int kBadFolder = 2;
constexpr int kBadReference = 3;

using fixture::Document;

/// What a reference keeps: the folder it was made for and the last text it handed out.
struct Reference {
  std::string folder;
  std::string packages;
};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] int marl_createLibraryRef(void** reference, const char* folder) {
  fixture::recordCall("marl_createLibraryRef", folder ? folder : "");
  if (const auto status = Document::beside().scriptedStatus("marl_createLibraryRef")) return *status;
  std::error_code unused;
  if (!reference || !folder || !std::filesystem::is_directory(folder, unused)) return kBadFolder;
  *reference = new Reference{folder, ""};
  return 0;
}

[[gnu::visibility("default")]] int marl_freeLibraryRef(void** reference) {
  fixture::recordCall("marl_freeLibraryRef");
  if (!reference || !*reference) return kBadReference;
  delete static_cast<Reference*>(*reference);
  *reference = nullptr;
  return 0;
}

#ifdef MARL_FULL

[[gnu::visibility("default")]] int marl_getInstalledPackagesInfo(void* reference, const char** text) {
  fixture::recordCall("marl_getInstalledPackagesInfo");
  const Document fixture = Document::beside();
  if (const auto status = fixture.scriptedStatus("marl_getInstalledPackagesInfo")) return *status;
  if (!reference || !text) return kBadReference;
  auto* held = static_cast<Reference*>(reference);
  const auto packages = fixture.nodes("/Marl/package_installation_info");
  held->packages =
      fixture.text("/Marl/Raw")
          .value_or(packages.empty() ? "<package_installation_info/>" : fixture::serialize(packages.front()));
  *text = held->packages.c_str();
  return 0;
}

/// Fills three bytes: an update is available (the entry's version is above the installed container's), the
/// panels freeze at quit, and one that nobody reads. Zero when the entry or the installed version is missing.
[[gnu::visibility("default")]] int marl_selfUpdateCheck(const char* applicationXml, unsigned char* info) {
  fixture::recordCall("marl_selfUpdateCheck", applicationXml ? applicationXml : "");
  const Document fixture = Document::beside();
  if (const auto status = fixture.scriptedStatus("marl_selfUpdateCheck")) return *status;
  const Document entry(applicationXml ? applicationXml : "");
  const auto offered = entry.text("/application/version");
  const auto installed =
      fixture.text("/Marl/package_installation_info/installed_package_element[name='TESSEL']/version");
  if (!info || !offered || !installed) return 0;
  info[0] = fixture::compareVersions(*offered, *installed) > 0 ? 1 : 0;
  info[1] = fixture.text("/Marl/FreezePanelsOnQuit").value_or("") == "true" ? 1 : 0;
  info[2] = 0;
  return 1;
}

#endif
}
