#include "ui/InstalledVersion.h"

#include "apps/HearthcoreCommonUtils.h"

std::string installedMajorMinorVersion() {
  std::string version = norvu::Hearthcore::HearthcoreCommonUtils::getOrrinVersionInstalledOnMachine();
  const auto first = version.find('.');
  if (first == std::string::npos) return version;
  const auto second = version.find('.', first + 1);
  return second == std::string::npos ? version : version.substr(0, second);
}
