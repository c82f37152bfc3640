#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Path, time and file helpers of the file road. Paths are UTF-8 with "/" as the separator; an extension belongs to
// the last component only, except where `getFileExtension` says otherwise. Nothing here logs.
namespace tamsel {

void getCurrentTime(timeval& now);
/// The local date of now plus `days` days, "%Y-%m-%d".
bool getOffSetDate(std::string& result, int days);
/// The local date and time of now, "%Y-%m-%d %H-%M-%S".
bool getDatetime(std::string& result);
/// vsnprintf with the limit size - 1. Without values it writes nothing and returns 0.
[[gnu::format(printf, 3, 0)]] int getLogMessage(char* buffer, size_t size, const char* format, std::va_list* values);
std::string getStringFromInt(int value);

/// The user's logs folder, home "/Library/Logs", made when missing.
bool getTempPath(std::string& result);
bool getUserFolder(std::string& result);
/// The user's logs folder from the console user's home by name, made when missing.
bool getMarkerLogsPath(std::string& result);
bool getUserFolderPath(std::string& result);

bool changeFileExtension(std::string& path, const std::string& extension);
bool appendPath(std::string& path, const std::string& component);
bool removeLastPathComponent(std::string& path);
bool createDirectoryPath(const std::string& path);
/// Something that is not a folder, links followed.
bool fileExistsAtPath(const std::string& path);
bool folderExitsAtPath(const std::string& path);
/// A bare name, without any folder part.
bool isFileName(const std::string& path);
bool renamePathToPath(const std::string& from, const std::string& to);
bool getFileSize(const std::string& path, int64_t& size);
bool addFileExtension(std::string& path, const std::string& extension);
/// The text after the last "." anywhere in `path`: for "a.b/c" that is "b/c".
bool getFileExtension(const std::string& path, std::string& extension);
bool removeFileExtension(std::string& path);
bool utilGetCurrentOSVersion(int& major, int& minor, int& patch);
bool getFilePathBaseName(const std::string& path, std::string& name);
/// Copies the bytes of `from` over `to`, removing a link at `to` and refusing one above it unless `skipLinkCheck`.
/// False on any read or write error.
bool copyContentOfFileToFile(const std::string& from, const std::string& to, bool skipLinkCheck);

}  // namespace tamsel
