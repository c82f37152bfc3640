#include "os/ProcessTable.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "os/FileContents.h"
#include "os/Root.h"

namespace fs = std::filesystem;

namespace os {
namespace {

std::optional<pid_t> pidOf(const fs::path& entry) {
  const std::string name = entry.filename();
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string procPath(pid_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

/// The field after the key in /proc/PID/status, such as the effective id of "Uid:".
std::optional<long> statusField(const std::string& status, std::string_view key, int index) {
  const auto at = status.find("\n" + std::string(key));
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest(status);
  rest.remove_prefix(at + 1 + key.size());
  long value = 0;
  for (int i = 0; i <= index; ++i) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc{}) return std::nullopt;
    rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  }
  return value;
}

}  // namespace

std::optional<ProcessEntry> processEntry(pid_t pid) {
  // "Name:" comes first, so a newline in front of every key finds them all.
  const auto status = readFile(procPath(pid, "status"));
  if (!status) return std::nullopt;
  const std::string text = "\n" + *status;
  const auto state = text.find("\nState:\t");
  if (state != std::string::npos && text.compare(state + 8, 1, "Z") == 0) return std::nullopt;

  ProcessEntry entry{.pid = pid};
  const auto uid = statusField(text, "Uid:", 1);
  const auto parent = statusField(text, "PPid:", 0);
  if (!uid || !parent) return std::nullopt;
  entry.effectiveUid = static_cast<uid_t>(*uid);
  entry.parentPid = static_cast<pid_t>(*parent);
  const auto name = text.find("\nName:\t");
  if (name != std::string::npos) entry.command = text.substr(name + 7, text.find('\n', name + 7) - name - 7);
  return entry;
}

std::optional<std::vector<ProcessEntry>> processTable() {
  std::error_code error;
  fs::directory_iterator proc("/proc", error);
  if (error) return std::nullopt;
  std::vector<ProcessEntry> table;
  for (const auto& item : proc) {
    if (const auto pid = pidOf(item.path())) {
      if (auto entry = processEntry(*pid)) table.push_back(std::move(*entry));
    }
  }
  std::ranges::sort(table, {}, &ProcessEntry::pid);
  return table;
}

std::optional<std::string> executablePath(pid_t pid) {
  std::error_code error;
  std::string path = fs::read_symlink(procPath(pid, "exe"), error);
  if (error || path.empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::optional<std::string> commandLine(pid_t pid) {
  auto text = readFile(procPath(pid, "cmdline"));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool isUnderRoot(const std::string& path) {
  return path.starts_with(root() + "/");
}

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer;
  ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  return found ? found->pw_name : "";
}

std::vector<pid_t> processesUsingFile(const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return {};
  const auto same = [&](const fs::path& link) {
    struct stat seen {};
    return ::stat(link.c_str(), &seen) == 0 && seen.st_dev == wanted.st_dev && seen.st_ino == wanted.st_ino;
  };

  std::vector<pid_t> users;
  std::error_code error;
  for (const auto& item : fs::directory_iterator("/proc", error)) {
    const auto pid = pidOf(item.path());
    if (!pid || !processEntry(*pid)) continue;
    bool uses = same(item.path() / "exe");
    std::error_code unreadable;
    for (auto fd = fs::directory_iterator(item.path() / "fd", unreadable); !uses && fd != fs::directory_iterator();
         fd.increment(unreadable)) {
      uses = same(fd->path());
    }
    if (!uses) {
      if (const auto maps = readFile(procPath(*pid, "maps"))) uses = maps->find(" " + path + "\n") != std::string::npos;
    }
    if (uses) users.push_back(*pid);
  }
  std::ranges::sort(users);
  return users;
}

unsigned long long privateMemoryBytes() {
  const auto status = readFile("/proc/self/status");
  if (!status) return 0;
  const auto anonymous = statusField("\n" + *status, "RssAnon:", 0);
  return anonymous ? static_cast<unsigned long long>(*anonymous) * 1024 : 0;
}

}  // namespace os
