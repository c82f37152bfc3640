#include <chrono>
#include <vector>

#include "core/ApplicationContext.h"
#include "download/packages/AssetDownloadHandle.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XMLParser.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateStateMachine.h"

namespace norvu::Hearthcore {
namespace {

using namespace std::chrono_literals;
using namespace norvu::PackageDownloadManager;
using TamselUtils::FileUtils;
using TamselUtils::XMLNodeHandle;
using TamselUtils::XMLParser;

constexpr Log kLog{"RunnelStateManager"};

constexpr const char* kLauncherEntryName = "LumoRunnel";
constexpr const char* kPackageExtension = "marlx";
constexpr auto kPollPause = 100ms;
// The version document names the desktop app and the launcher package, and nothing else.
constexpr int kApplicationEntries = 2;

// The entry's text, with a copy of the document's content-delivery element as its last child when there is one. Each
// entry gets a copy of its own: appending the node itself would move it out of the document.
bool entryWithDelivery(const XMLParser& document, XMLNodeHandle entry, const std::string& deliveryXml,
                       XMLParser& entryDocument, std::string& entryXml) {
  if (!document.getXMLStringOfNode(entry, entryXml) || !entryDocument.initWithXMLString(entryXml)) return false;
  if (deliveryXml.empty()) return true;
  XMLParser delivery;
  XMLNodeHandle deliveryRoot = nullptr;
  XMLNodeHandle entryRoot = nullptr;
  if (!delivery.initWithXMLString(deliveryXml) || !delivery.getRootNode(&deliveryRoot) ||
      !entryDocument.getRootNode(&entryRoot) || !entryDocument.addChildToNode(deliveryRoot, entryRoot)) {
    return false;
  }
  return entryDocument.getXMLStringOfNode(entryRoot, entryXml);
}

// Where the launcher package's manifest lies: its address, behind the secure delivery base when it is relative.
bool launcherManifestUrl(const std::string& versionXml, std::string& url) {
  XMLParser document;
  if (!document.initWithXMLString(versionXml)) return false;
  std::string deliveryXml;
  if (XMLNodeHandle delivery = document.getNodeForXQuery("/applications/cdn")) {
    document.getXMLStringOfNode(delivery, deliveryXml);
  }
  int count = 0;
  const auto entries = document.getNodeListForXQuery("/applications/application", count);
  if (count != kApplicationEntries) {
    kLog.error("The version document names %d applications; no launcher package is downloaded", count);
    return false;
  }
  XMLParser launcher;  // takes one parse only: a second launcher entry fails
  for (int index = 0; index < count; ++index) {
    XMLParser entryDocument;
    std::string entryXml;
    std::string name;
    if (!entryWithDelivery(document, document.getNodeAtIndexFromNodeList(entries, index), deliveryXml, entryDocument,
                           entryXml) ||
        !entryDocument.stringValueForXQuery("/application/name", name)) {
      return false;
    }
    if (name == kLauncherEntryName && !launcher.initWithXMLString(entryXml)) return false;
  }
  launcher.stringValueForXQuery("/application/packageSets/packageSet/packages/package/manifestUrl", url);
  if (url.starts_with("/")) {
    std::string base;
    launcher.stringValueForXQuery("/application/cdn/secure", base);
    url = base + url;
  }
  return true;
}

}  // namespace

bool RunnelStateManager::downloadLumoRunnelPkg(std::string& packageFolder) {
  std::string folder;
  if (!FileUtils::GetDirectoryPath(FileUtils::kTemporary, folder) ||
      !FileUtils::AppendPath(folder, StringUtils::GUIDString()) || !FileUtils::CreateDirectoryAtPath(folder, false) ||
      !FileUtils::AppendPath(folder, kLauncherEntryName)) {
    kLog.error("Could not make a folder for the launcher package");
    return false;
  }
  if (FileUtils::PathExists(folder)) FileUtils::DeleteDirectoryAtPath(folder, true);
  FileUtils::CreateDirectoryAtPath(folder, false);

  std::string manifestUrl;
  if (!launcherManifestUrl(SelfUpdateStateMachine::getInstance()->getVersionXML(), manifestUrl)) return false;

  PDMInputStruct input;
  input.assetInfo.workflowType = PDM_WORKFLOW_PACKAGE;
  input.assetInfo.initiatorURL = manifestUrl;
  input.assetInfo.operationLocation = folder;
  // The package is checked where it is used: only a launcher that the maker signed is run or passed on.
  input.assetInfo.validateSignature = false;
  ApplicationContext::GetInstance()->getProxyCrendentials(input.preferences.proxyUserName,
                                                          input.preferences.proxyPassword);
  AssetDownloadHandle handle;
  if (handle.initialize(input) != 0 || handle.startWorkflow() != 0) {
    kLog.error("Could not start the launcher package's download");
    return false;
  }
  PDMProgressStruct progress;
  for (;;) {
    PDMErrorStruct error;
    handle.getCurrentProgress(progress);
    handle.getCurrentError(error);
    if (progress.state == PDM_ERROR_RESUMABLE) {
      handle.closeWorkflow();
      break;
    }
    if (progress.state == PDM_ERROR_FATAL || progress.state == PDM_COMPLETE) break;
    // A stop of this thread (the library's teardown) ends the wait; the handle then closes the workflow.
    if (!os::Clock::sleep(kPollPause)) break;
  }
  // A package that did not download or unpack whole may hold a launcher, but not one to run.
  if (progress.state != PDM_COMPLETE) {
    kLog.error("The launcher package's download ended in state %u; the installed launcher is used",
               static_cast<unsigned>(progress.state));
    return true;
  }
  std::vector<std::string> packages;
  FileUtils::GetFilePathsWithExtensionAtPath(folder, kPackageExtension, packages, true);
  if (packages.size() == 1) {
    packageFolder = packages.front();
    FileUtils::GetParentDirectory(packageFolder);
  } else {
    kLog.error("The launcher package holds %zu package files; the installed launcher is used", packages.size());
  }
  return true;
}

}  // namespace norvu::Hearthcore
