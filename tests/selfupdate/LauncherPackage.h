#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "standins/CodeSigning.h"
#include "standins/Sandbox.h"
#include "standins/files/FileServer.h"
#include "standins/packageservice/PackageService.h"
#include "tests/packages/PackageTest.h"

/// The launcher package as the delivery serves it: a zip of the stand-in launcher app, signed by the maker, and the
/// package files named, behind a manifest that the package service names in its version document.
class LauncherPackage {
public:
  static constexpr const char* kMakerSigner = "Norvu Holdings Limited.";
  static constexpr const char* kExecutable = "Starloom Installer.app/Contents/MacOS/Install";

  /// Puts the code-signing tool under the root and trusts the maker.
  explicit LauncherPackage(const standins::Sandbox& sandbox) : m_sandbox(sandbox) {
    ::chmod(sandbox.install("codesign", "usr/bin/codesign").c_str(), 0755);
    m_maker.trust();
  }

  /// True once the package is served, with `extra` entries after the launcher's own.
  bool serve(standins::PackageService& service, const std::vector<std::string>& packageFiles, bool relative = false,
             const std::vector<zipfixture::Entry>& extra = {}) {
    const std::string executable = m_sandbox.install("hearth-runnel", std::string("source/") + kExecutable);
    m_maker.sign(executable, kMakerSigner);
    const std::string signature = standins::signatureFileFor(executable);
    std::vector<zipfixture::Entry> entries;
    entries.push_back(
        zipfixture::file(std::string("LumoRunnel/") + kExecutable, os::readFile(executable).value_or(""), 0755));
    entries.push_back(zipfixture::file("LumoRunnel/" + signature.substr(m_sandbox.path("source/").size()),
                                       os::readFile(signature).value_or("")));
    for (const std::string& name : packageFiles) entries.push_back(zipfixture::file("LumoRunnel/" + name, "marl"));
    entries.insert(entries.end(), extra.begin(), extra.end());
    const std::string zip = m_sandbox.path("launcher.zip");
    if (!zipfixture::writeZip(zip, entries)) return false;
    const std::string bytes = os::readFile(zip).value_or("");
    m_asset = std::make_unique<standins::FileServer>(bytes);
    m_validation = std::make_unique<standins::FileServer>(packagetest::validationXml(bytes, 65536));
    service.setLauncherManifest(
        packagetest::manifestXml(packagetest::assetXml("ZIP", m_validation->url(), m_asset->url(), bytes.size(),
                                                       packagetest::extractAction())),
        relative);
    return true;
  }

private:
  const standins::Sandbox& m_sandbox;
  standins::CodeSigningAuthority m_maker{"Maker"};
  std::unique_ptr<standins::FileServer> m_asset;
  std::unique_ptr<standins::FileServer> m_validation;
};
