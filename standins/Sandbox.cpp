#include "standins/Sandbox.h"

#include <json/writer.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/FileContents.h"
#include "os/Root.h"
#include "os/Settings.h"
#include "standins/http/RawServer.h"

namespace fs = std::filesystem;

namespace standins {
namespace {

/// The locks of the log files under `root` outlive processes that were killed while they held one; they are ours.
void removeLogLocksUnder(const std::string& root) {
  constexpr int kLogLockProject = 11;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file(error) || entry->path().extension() != ".log") continue;
    const key_t key = ::ftok(entry->path().c_str(), kLogLockProject);
    if (key == -1) continue;
    if (const int id = ::semget(key, 0, 0); id != -1) ::semctl(id, 0, IPC_RMID);
  }
}

constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

std::string makeTemporaryFolder() {
  std::string folder = fs::canonical(fs::temp_directory_path()) / "hearth-XXXXXX";
  if (!::mkdtemp(folder.data())) throw std::system_error(errno, std::generic_category(), folder);
  return folder;
}

void killProgramsUnder(const std::string& root) {
  std::error_code ignored;
  for (const auto& process : fs::directory_iterator("/proc", ignored)) {
    const pid_t pid = std::atoi(process.path().filename().c_str());
    if (pid > 0 && fs::read_symlink(process.path() / "exe", ignored).string().starts_with(root + '/')) {
      ::kill(pid, SIGKILL);
    }
  }
}

}  // namespace

Sandbox::Sandbox() : m_root(makeTemporaryFolder()) {
  ::setenv(os::kRootVariable, m_root.c_str(), 1);
  for (const char* variable : kProxyVariables) ::unsetenv(variable);
  fs::create_directory(os::homeFolder());
  fs::create_directory(os::temporaryFolder());
  // The host application's bundle lies under the root too, with the page of its main web view.
  setSetting("mainBundle", path(kHostBundle));
  // Every library context starts its loopback listeners: each root has free ports of its own for them, so that
  // tests and suites side by side never contend for the fixed defaults.
  for (const char* listener : {"detectWebFirstPort", "detectVantleFirstPort", "detectVantleV2FirstPort"}) {
    setSetting(listener, freeLoopbackPort());
  }
}

Sandbox::~Sandbox() {
  killProgramsUnder(m_root);
  removeLogLocksUnder(m_root);
  std::error_code ignored;
  fs::remove_all(m_root, ignored);
}

std::string Sandbox::path(std::string_view relative) const {
  return fs::path(m_root) / relative;
}

std::string Sandbox::prepare(std::string_view file) const {
  const fs::path full = path(file);
  fs::create_directories(full.parent_path());
  return full;
}

std::string Sandbox::writeFile(std::string_view file, std::string_view contents) const {
  std::string full = prepare(file);
  if (!os::writeFileAtomically(full, contents)) throw std::system_error(errno, std::generic_category(), full);
  return full;
}

std::string Sandbox::install(const std::string& name, std::string_view file) const {
  std::string full = prepare(file);
  fs::copy_file(builtFile(name), full, fs::copy_options::overwrite_existing);
  return full;
}

void Sandbox::setSetting(const std::string& key, const std::string& text) {
  setSettingJson(key, Json::valueToQuotedString(text.c_str()));
}

void Sandbox::setSetting(const std::string& key, int number) {
  setSettingJson(key, std::to_string(number));
}

void Sandbox::setSettingJson(const std::string& key, const std::string& json) {
  m_settings[key] = json;
  std::string members;
  for (const auto& [name, value] : m_settings) members += (members.empty() ? "\"" : ",\n\"") + name + "\": " + value;
  writeFile("settings.json", "{" + members + "}\n");
  os::reloadSettings();
}

std::string builtFile(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

}  // namespace standins
