#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "os/ChildProcess.h"
#include "os/Owned.h"
#include "os/ProcessTable.h"
#include "os/Root.h"
#include "os/Settings.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"

namespace TamselUtils {
namespace {

constexpr const char* kSeparator = "{|}";
constexpr std::string_view kAuthority = "Authority=";

std::string codesignPath() {
  return os::underRoot("/usr/bin/codesign");
}

/// The tool's output when it ran and succeeded. Its text alone proves nothing: a path it echoes can say anything.
std::optional<std::string> runCodesign(std::vector<std::string> arguments) {
  const std::string tool = codesignPath();
  bool isFolder = false;
  if (!FileUtils::PathExists(tool, isFolder) || isFolder) return std::nullopt;
  const auto run = os::runAndCapture({tool, std::move(arguments)});
  if (!run || run->exitStatus != 0) return std::nullopt;
  return run->output + run->errors;
}

void appendItem(std::string& list, const std::string& item) {
  if (!list.empty()) list += kSeparator;
  list += item;
}

/// The main bundle's information list: the one in the .app that holds this program, if any.
std::optional<std::string> hostInfoPlist() {
  auto self = os::executablePath(::getpid());
  if (!self) return std::nullopt;
  const auto bundle = self->rfind(".app/Contents/MacOS/");
  if (bundle == std::string::npos) return std::nullopt;
  return self->substr(0, bundle) + ".app/Contents/Info.plist";
}

std::vector<std::string> authorizedClients() {
  const auto path = hostInfoPlist();
  std::string text;
  if (!path || !FileUtils::LoadContentOfFileAtPath(*path, text)) return {};
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  const os::Owned<void, plist_free> owned(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return {};
  plist_t clients = plist_dict_get_item(root, "SMAuthorizedClients");
  if (!clients || plist_get_node_type(clients) != PLIST_ARRAY) return {};
  std::vector<std::string> requirements;
  for (uint32_t i = 0; i < plist_array_get_size(clients); ++i) {
    plist_t item = plist_array_get_item(clients, i);
    if (plist_get_node_type(item) != PLIST_STRING) continue;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    if (value) requirements.emplace_back(value);
    std::free(value);
  }
  return requirements;
}

}  // namespace

void CryptUtils::GetCANameChain(const std::string& path, std::string& chain) {
  if (!FileUtils::PathExists(path)) return;
  const auto verified = runCodesign({"--verbose", "--verify", "-R=anchor trusted", path});
  if (!verified) return;
  std::string verdicts;
  std::istringstream lines(*verified);
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find(path); at != std::string::npos) appendItem(verdicts, line.substr(at + path.size()));
  }
  if (StringUtils::ToLower(verdicts).find("explicit requirement satisfied") == std::string::npos) return;

  const auto details = runCodesign({"-dvv", path});
  if (!details) return;
  std::istringstream detailLines(*details);
  for (std::string line; std::getline(detailLines, line);) {
    if (line.starts_with(kAuthority)) appendItem(chain, line.substr(kAuthority.size()));
  }
}

bool CryptUtils::GetFileDSCANameChain(const std::string& path, std::string& chain) {
  chain.clear();
  GetCANameChain(path, chain);
  return chain.empty();
}

bool CryptUtils::VerifyNorvuChainCertificate(const std::string& chain) {
  // Only the signing certificate, the first, speaks for the signer: an issuer or a name that merely contains the
  // maker's says nothing about who signed.
  std::string signer = StringUtils::ToLower(chain.substr(0, chain.find(kSeparator)));
  // A signing certificate names its kind before the company and its team after it: "Developer ID Application:
  // Norvu Ltd (ABCDE12345)". The company alone is compared.
  if (const auto kind = signer.find(": "); kind != std::string::npos) signer.erase(0, kind + 2);
  if (signer.ends_with(')')) {
    if (const auto team = signer.rfind(" ("); team != std::string::npos) {
      const std::string_view id(signer.data() + team + 2, signer.size() - team - 3);
      if (!id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) {
        signer.erase(team);
      }
    }
  }
  StringUtils::Replace(signer, ",", "");
  StringUtils::Replace(signer, ".", "");
  signer = StringUtils::Trim(signer, " ");
  const auto& names = os::settings()->makerSignerNames;
  return !signer.empty() && std::find(names.begin(), names.end(), signer) != names.end();
}

bool CryptUtils::VerifyProcessIntegrity(pid_t pid) {
  const auto executable = pid > 0 ? os::executablePath(pid) : std::nullopt;
  if (!executable) return false;
  for (const std::string& requirement : authorizedClients()) {
    // A requirement that the tool cannot read fails like one that is not met.
    if (runCodesign({"--verify", "-R=" + requirement, *executable})) return true;
  }
  return false;
}

}  // namespace TamselUtils
