#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "os/Descriptor.h"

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
/// Copies at most `limit` bytes of `from` over `to`. Unless `skipLinkCheck`, a link at either name is never followed
/// (one at `to` is removed) and one above `to` is refused. Neither name may be a FIFO or a device. False on any read
/// or write error, and then nothing is left at `to`.
bool copyContentOfFileToFile(const std::string& from, const std::string& to, bool skipLinkCheck,
                             int64_t limit = std::numeric_limits<int64_t>::max());
/// Opens a regular file at `path`, in a folder that others may write, with `flags` (O_WRONLY, O_APPEND) as for
/// open(2): a link at `path` is not followed and a FIFO is not waited on; both fail. When nothing is there, the file
/// is made, and `created` says so.
os::Descriptor openFileInSharedFolder(const std::string& path, int flags, bool& created);

}  // namespace tamsel
