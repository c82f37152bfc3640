#pragma once

#include <string>

/// The installed desktop app's version cut before its second ".": "5.3.1.470" gives "5.3"; a version with fewer than
/// two dots stays whole. The web UI and the panel-data server name their files by it.
std::string installedMajorMinorVersion();
