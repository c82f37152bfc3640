#include "os/ConsoleUser.h"

#include <pwd.h>

#include <array>
#include <cstdlib>
#include <sstream>

#include "os/FileContents.h"
#include "os/Root.h"
#include "os/Settings.h"

namespace os {
namespace {

// What the login manager writes about the machine's first seat.
constexpr const char* kSeatFile = "/run/systemd/seats/seat0";
constexpr std::string_view kActiveUser = "ACTIVE_UID=";

std::optional<passwd> account(const std::string* name, uid_t id, std::array<char, 4096>& buffer) {
  passwd entry{};
  passwd* found = nullptr;
  if (name) {
    ::getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &found);
  } else {
    ::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found);
  }
  return found ? std::optional(entry) : std::nullopt;
}

std::string seatOwner() {
  const auto seat = readFile(kSeatFile);
  if (!seat) return "";
  std::istringstream lines(*seat);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kActiveUser)) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str() + kActiveUser.size(), &end, 10);
    std::array<char, 4096> buffer;
    const auto owner = *end == '\0' ? account(nullptr, static_cast<uid_t>(id), buffer) : std::nullopt;
    return owner ? owner->pw_name : "";
  }
  return "";
}

}  // namespace

std::optional<ConsoleUser> consoleUser() {
  const std::optional<std::string> configured = settings()->consoleUser;
  const std::string name = configured ? *configured : seatOwner();
  if (name.empty()) return std::nullopt;

  std::array<char, 4096> buffer;
  const auto entry = account(&name, 0, buffer);
  if (!entry) return std::nullopt;
  return ConsoleUser{name, entry->pw_uid, entry->pw_gid};
}

std::string homeFolderOf(const std::string& name) {
  std::array<char, 4096> buffer;
  return !name.empty() && account(&name, 0, buffer) ? homeFolder() : "";
}

}  // namespace os
