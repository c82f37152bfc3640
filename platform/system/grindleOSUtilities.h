#pragma once

#include <sys/types.h>

#include <string>

/// An older, flat set of file, disk-image and process operations. Stateless; none logs or throws.
class grindleOSUtilities {
public:
  /// Copies the folder `source` to `destination`, replacing a folder there unless `keepExisting`.
  static bool utilCopyApp(const std::string& source, const std::string& destination, bool keepExisting);
  static bool utilDeleteFolder(const std::string& path, bool unused);
  static bool utilCopySrcFolderToDestFolder(const std::string& source, const std::string& destination);
  static bool isFilePresent(const char* path);
  static bool utilGetGrindleBrelmPath(std::string& path);
  static bool utilGetTempPath(std::string& path);
  static bool utilGetUserFolderPath(std::string& path);
  static bool utilGetSelfPath(std::string& path);
  static bool utilGetUtf8StringFromUnicodeString(const char* text, std::string& out);
  static bool utilGetOSStringFromUTF8String(const char* text, std::string& out);
  /// A missing item counts as deleted; an empty path gives -80.
  static bool utilDeleteFile(const std::string& path, unsigned int& errorCode, bool unused);
  /// The nearest existing folder at or above `path`, when it is readable, writable and searchable.
  static bool utilIsCreatableWritablePath(const char* path, std::string& folder);
  static bool utilGetUUIDString(std::string& text);
  static bool utilGetUserAppDataPath(std::string& path);
  static void* utilGetPool() { return nullptr; }
  static void utilReleasePool(void*) {}
  static bool utilMountDmgAtPath(const std::string& image, const std::string& mountPoint, std::string& found,
                                 bool browse, bool& attachFailed);
  static bool utilMountDmgAtPathNoBrowse(const std::string& image, const std::string& mountPoint, std::string& found,
                                         bool unused, bool& mountedHere);
  static bool utilUnmountDmgAtPath(const std::string& mountPoint);
  static bool utilDeleteFolderContents(const std::string& path, bool unused);
  static bool utilCreateDirectoryPath(const std::string& path);
  static bool utilCreateAndGetTempFolderPath(std::string& path);
  static bool utilGetUserFolderPathNew(std::string& path);
  static unsigned long utilGetParentProcessId(unsigned long pid);
  static std::string utilGetProcessCommandLine(unsigned long pid);
  /// One entry of the process table.
  struct ProcessEntry {
    pid_t pid = 0;
    pid_t parentPid = 0;
    uid_t effectiveUid = 0;
    char command[17] = {};
  };
  /// The whole table in a new array (delete[]); 0, 1 when it cannot be read, -1 for a missing argument or a list
  /// that is not null.
  static int utilGetAllProcessList(ProcessEntry** list, size_t* count);
};
