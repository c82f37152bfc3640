#include "platform/files/TokenResolver.h"

#include <optional>

#include "os/KnownFolders.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/files/SwitchToLoginUser.h"

using os::FolderDomain;
using os::FolderKind;

namespace TamselUtils {
namespace {

constexpr int kMaximumPasses = 30;

/// A token's value: other tokens followed by a suffix, or a machine folder. The "User" tokens too read the
/// machine's folders, as the product always has.
struct TokenRow {
  const char* name;
  const char* value;                      // with `folder` unset: the value as it stands
  std::optional<FolderKind> folder = {};  // the machine's folder of this kind
  bool asConsoleUser = false;             // resolved while acting as the console user
  bool emptyIsFound = false;              // a missing folder gives an empty value, not a failure
};

const TokenRow kTokens[] = {
    {"NorvuCommon", "[Common]/Norvu"},
    {"NorvuProgramFiles", "[ProgramFiles]"},
    {"Utilities", "[ProgramFiles]/Utilities"},
    {"FontsFolder", "[Library]/Fonts"},
    {"Common", "[Library]/Application Support"},
    {"ProgramFiles", "", FolderKind::Applications},
    {"SharedApplicationData", "[Common]"},
    {"SharedDocuments", "", FolderKind::Users},
    {"Library", "", FolderKind::Library},
    {"LibraryPreferences", "[Library]/Preferences"},
    {"ScriptingAdditions", "[Library]/ScriptingAdditions"},
    {"InternetPlugins", "[Library]/Internet Plug-Ins"},
    {"ColorSyncProfiles", "[Library]/ColorSync"},
    {"UserInternetPlugins", "[Library]/Internet Plug-Ins", {}, true},
    {"UserPreferences", "[Library]/Preferences", {}, true},
    {"UserCommon", "[Library]/Application Support", {}, true},
    {"UserDocuments", "", FolderKind::Documents, true, true},
    {"UserHome", "", FolderKind::Users, true},
};

}  // namespace

std::string TokenResolver::ResolveToken(const std::string& text) {
  std::string resolved = text;
  size_t from = 0;
  for (int passes = 0; passes < kMaximumPasses; ++passes) {
    const size_t close = resolved.find(m_close, from);
    if (close == std::string::npos) break;
    const size_t open = resolved.rfind(m_open, close);
    if (open == std::string::npos) {
      passes = -1;  // a stray closing character does not count
      from = close + 1;
      continue;
    }
    std::string value;
    if (!GetTokenValue(resolved.substr(open + 1, close - open - 1), value)) {
      from = close + 1;
      continue;
    }
    resolved.replace(open, close - open + 1, value);
    from = 0;
  }
  return resolved;
}

bool TokenResolver::GetTokenValue(const std::string& token, std::string& value) {
  if (const auto cached = m_cache.find(token); cached != m_cache.end()) {
    value = cached->second;
    return true;
  }
  if (!ComputeTokenValue(token, value)) return false;
  AddTokenValue(token, value);
  return true;
}

void TokenResolver::AddTokenValue(const std::string& token, const std::string& value) {
  m_cache[token] = ResolveToken(value);
}

bool TokenResolver::ComputeTokenValue(const std::string& token, std::string& value) {
  value.clear();
  if (token == "Temp") {
    value = os::temporaryFolder();
    return true;
  }
  for (const TokenRow& row : kTokens) {
    if (token != row.name) continue;
    std::optional<SwitchToLoginUser> user;
    if (row.asConsoleUser) user.emplace();
    if (row.folder) {
      const auto folder = os::knownFolder(*row.folder, FolderDomain::Local);
      value = folder.value_or("");
      return folder || row.emptyIsFound;
    }
    if (!row.asConsoleUser) {
      value = row.value;
      return true;
    }
    FileUtils::ResolveToken(row.value, value);
    return !value.empty();
  }
  return false;
}

bool FileUtils::ResolveToken(const std::string& text, std::string& resolved, bool flag) {
  TokenResolver resolver(flag, '[', ']');
  resolved = resolver.ResolveToken(text);
  return !resolved.empty();
}

}  // namespace TamselUtils
