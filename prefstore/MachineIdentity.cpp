#include "prefstore/MachineIdentity.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/FileContents.h"
#include "os/Settings.h"
#include "platform/strings/StringUtils.h"

namespace {

constexpr std::size_t kLongestSerial = 23;
constexpr const char* kMachineIdFile = "/etc/machine-id";
constexpr const char* kRouteTable = "/proc/net/route";
constexpr const char* kWhiteSpace = " \t\r\n\v\f";

std::string trimmed(const std::string& text) {
  return StringUtils::Trim(text, kWhiteSpace);
}

std::optional<std::array<std::uint8_t, 6>> parseMac(const std::string& text) {
  std::array<unsigned, 6> parts{};
  char end = 0;
  const std::string clean = trimmed(text);
  if (std::sscanf(clean.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                  &parts[5], &end) != 6) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 6> address{};
  for (std::size_t i = 0; i < parts.size(); ++i) address[i] = static_cast<std::uint8_t>(parts[i]);
  return address;
}

/// The interface whose route has destination 0.0.0.0.
std::string defaultRouteInterface() {
  std::ifstream table(kRouteTable);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string interface;
    std::string destination;
    if (fields >> interface >> destination && destination == "00000000") return interface;
  }
  return "";
}

}  // namespace

std::optional<std::string> machineSerial() {
  const auto settings = os::settings();
  std::string serial;
  if (settings->storeSerial) {
    serial = trimmed(*settings->storeSerial);
    if (serial.size() > kLongestSerial) return std::nullopt;
  } else {
    serial = trimmed(os::readFile(kMachineIdFile).value_or("")).substr(0, kLongestSerial);
  }
  if (serial.empty()) return std::nullopt;
  return serial;
}

std::optional<std::array<std::uint8_t, 6>> machineMacAddress() {
  const auto settings = os::settings();
  if (settings->storeMacAddress) return parseMac(*settings->storeMacAddress);
  const std::string interface = defaultRouteInterface();
  if (interface.empty() || interface.find('/') != std::string::npos) return std::nullopt;
  const auto address = parseMac(os::readFile("/sys/class/net/" + interface + "/address").value_or(""));
  // An interface without hardware (a tunnel, the loopback) reports zeros.
  if (!address || *address == std::array<std::uint8_t, 6>{}) return std::nullopt;
  return address;
}
