#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "os/ConsoleUser.h"
#include "os/KnownFolders.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/files/PathText.h"
#include "platform/files/SwitchToLoginUser.h"

using os::FolderDomain;
using os::FolderKind;

namespace TamselUtils {
namespace {

/// Where a well-known folder starts, before its suffix.
enum class Base {
  LocalApplications,
  LocalApplicationSupport,
  LocalUsers,
  LocalLibrary,
  UserDocuments,
  UserApplicationSupport,
  UserLibrary,
  UserDesktop,
  UserDownloads,
  Home,
  ConsoleUserHome,
  Temporary,
  HostApplication,
  HostApplicationFolder,
  UserLogs,
};

struct KnownPath {
  int type;
  Base base;
  const char* suffix;  // appended as it stands
};

constexpr KnownPath kKnownPaths[] = {
    {0, Base::LocalApplications, ""},
    {2, Base::LocalApplicationSupport, ""},
    {3, Base::LocalApplicationSupport, ""},
    {9, Base::Home, ""},
    {10, Base::ConsoleUserHome, ""},
    {11, Base::UserDocuments, ""},
    {13, Base::UserApplicationSupport, ""},
    {14, Base::LocalUsers, "/Shared"},
    {16, Base::LocalApplications, "/Utilities"},
    {17, Base::LocalApplicationSupport, "/../LaunchAgents/"},
    {18, Base::Temporary, ""},
    {19, Base::HostApplication, ""},
    {20, Base::HostApplicationFolder, ""},
    {21, Base::LocalApplicationSupport, "/Norvu"},
    {22, Base::LocalApplicationSupport, "/Norvu"},
    {23, Base::LocalApplicationSupport, "/Norvu"},
    {24, Base::UserApplicationSupport, "/Norvu"},
    {25, Base::LocalUsers, "/Shared/Norvu"},
    {26, Base::LocalApplicationSupport, "/Norvu/Tamsel"},
    {27, Base::UserApplicationSupport, "/Norvu/Tamsel"},
    {28, Base::LocalUsers, "/Shared/Norvu/Tamsel"},
    {29, Base::LocalApplications, "/Utilities/Norvu Application Manager/"},
    {30, Base::LocalApplicationSupport, "/Norvu/Tamsel/Ferrule"},
    {31, Base::UserApplicationSupport, "/Norvu/Tamsel/Ferrule"},
    {32, Base::LocalApplicationSupport, "/Norvu/NorvuApplicationManager/GrindleRefs"},
    {33, Base::LocalApplicationSupport, "/Norvu/PennelRefs"},
    {34, Base::LocalApplicationSupport, "/Norvu/PennelRefs"},
    {35, Base::LocalApplicationSupport, "/Norvu/Norvu Desktop Common"},
    {36, Base::LocalApplicationSupport, "/Norvu/Norvu Desktop Common"},
    {37, Base::LocalApplications, "/Utilities/Norvu Starloom/"},
    {38, Base::LocalApplications, "/Utilities/Norvu Starloom/"},
    {39, Base::LocalLibrary, "/Preferences"},
    {40, Base::UserLibrary, "/Preferences"},
    {41, Base::UserLogs, ""},
    {42, Base::LocalLibrary, ""},
    {43, Base::UserLibrary, ""},
    {44, Base::UserDesktop, ""},
    {45, Base::UserDownloads, ""},
};

std::optional<std::string> asConsoleUser(FolderKind kind) {
  const SwitchToLoginUser user;
  return os::knownFolder(kind, FolderDomain::User);
}

std::string homeAsConsoleUser() {
  const SwitchToLoginUser user;
  return os::homeFolder();
}

/// The folder of the host application's bundle, or the program itself when it lies in none.
std::string hostApplication() {
  const std::string program = os::executablePath();
  const std::string programFolder = files::standardizedPath(program.substr(0, program.rfind('/')));
  const std::string bundle = files::standardizedPath(os::mainBundlePath());
  return bundle == programFolder ? program : bundle;
}

/// Made, or a folder stands there already; a file by that name is no folder to log into.
bool makeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return true;
  struct stat item {};
  return errno == EEXIST && ::stat(path.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
}

/// The console user's Library/Logs, made by this process with mode 0700 where missing.
std::optional<std::string> userLogs() {
  const std::string home = homeAsConsoleUser();
  std::error_code ignored;
  std::filesystem::create_directories(home, ignored);
  if (!makeFolder(home + "/Library", 0700) || !makeFolder(home + "/Library/Logs", 0700)) return std::nullopt;
  return home + "/Library/Logs";
}

std::optional<std::string> resolve(Base base) {
  switch (base) {
    case Base::LocalApplications: return os::knownFolder(FolderKind::Applications, FolderDomain::Local);
    case Base::LocalApplicationSupport: return os::knownFolder(FolderKind::ApplicationSupport, FolderDomain::Local);
    case Base::LocalUsers: return os::knownFolder(FolderKind::Users, FolderDomain::Local);
    case Base::LocalLibrary: return os::knownFolder(FolderKind::Library, FolderDomain::Local);
    case Base::UserDocuments: return asConsoleUser(FolderKind::Documents);
    case Base::UserApplicationSupport: return asConsoleUser(FolderKind::ApplicationSupport);
    case Base::UserLibrary: return asConsoleUser(FolderKind::Library);
    case Base::UserDesktop: return asConsoleUser(FolderKind::Desktop);
    case Base::UserDownloads: return asConsoleUser(FolderKind::Downloads);
    case Base::Home: return homeAsConsoleUser();
    case Base::ConsoleUserHome: {
      const auto user = os::consoleUser();
      std::string home = user ? os::homeFolderOf(user->name) : "";
      return home.empty() ? homeAsConsoleUser() : home;
    }
    case Base::Temporary: return os::temporaryFolder();
    case Base::HostApplication: return hostApplication();
    case Base::HostApplicationFolder: {
      std::string application = hostApplication();
      return application.substr(0, application.rfind('/'));
    }
    case Base::UserLogs: return userLogs();
  }
  return std::nullopt;
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::string& path, void*) {
  for (const KnownPath& known : kKnownPaths) {
    if (known.type != type) continue;
    const auto base = resolve(known.base);
    if (!base) return false;
    path = *base + known.suffix;
    return true;
  }
  return false;
}

}  // namespace TamselUtils
