#pragma once

#include <set>
#include <string>
#include <vector>

/// What the container's web views and the start-up code gather from several places. Stateless; any thread may call
/// it, and none of it logs.
class ZetContainerCommonUtils {
public:
  /// The UI locale from the localisation extension; false, with "en_US", when it names none.
  static bool getLocale(std::string& locale);
  /// Appends "--name=text" for each element of the host's command line, unless `existing` holds it already.
  static bool getArgumentVectorFromCommandLineXml(std::vector<std::string>& arguments,
                                                  const std::vector<std::string>& existing);
  /// The IT-admin service configuration file; false when it cannot be read.
  static bool getServiceConfigXMLString(std::string& xml);
  /// In: the panel data that the web view sent. Out: the `<data>` document it gets as its configuration.
  static bool getInitConfigXML(std::string& xml, bool flag);
  /// In: a folder. Out: the host page under it; true when that page exists.
  static bool getHostHTMLPath(std::string& path);
  /// Reads the panel metadata that the main web view returns. False, changing nothing, when it does not parse or
  /// says "false" to reloading.
  static bool parsePanelsMetaDataXML(const std::string& xml, const bool& filterOldApplets, std::string& defaultPanelId,
                                     std::string& visiblePanelsId, std::set<std::string>& hiddenPanelIds,
                                     bool& shouldReload, std::set<std::string>& hiddenPanelNames,
                                     std::string& hostPath);

  /// The resource folder of the host application.
  static std::string hostResourceFolder();
};
