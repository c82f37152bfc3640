/* The preference store's native utilities, exported beside its C functions. They take and give C++ types, so C
 * sees nothing here. Each reports by its result and writes what it finds into its reference parameters. */
#ifndef HEARTHCORE_VESK_NATIVE_H
#define HEARTHCORE_VESK_NATIVE_H

#ifdef __cplusplus

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// Text and numbers
bool utilGetStringFromNativeString(const char* text, std::string& out);
bool utilGetNativeStringFromString(const std::string& text, std::string& out);
bool utilGetNativeStringFromArray(const char* text, std::string& out);
bool utilGetNFCNativeStringFromArray(const char* text, std::string& out);
bool utilGetNativeStringFromInt(int value, std::string& out);
bool utilGetNativeStringFromLong(long value, std::string& out);
bool utilGetStringFromLongLong(long long value, std::string& out);
int utilGetIntFromString(const std::string& text);
int utilGetIntFromNativeString(const std::string& text);
long long utilGetLongLongFromString(const std::string& text);
int utilStringCompareCaseInsensitive(const char* first, const char* second);
bool utilStrCpy(char* destination, int destinationSize, const char* source, int sourceLength);
bool mergeStringLists(std::vector<std::string>& target, std::vector<std::string>& source);

// Hexadecimal text: upper-case digits only
bool utilChar2Hex(unsigned char byte, char* out);
void utilHex2Char(const char* text, unsigned char& out);
bool utilCharStr2HexStr(const unsigned char* bytes, char* out, int count);
void utilHexStr2CharStr(const char* hex, unsigned char* out, int count);

// Base64
bool utilEncodeDataInBase64(const char* data, int length, std::string& out);
std::back_insert_iterator<std::string> Base64Encode(const unsigned char* first, const unsigned char* last,
                                                    std::back_insert_iterator<std::string> out);
bool utilDecodeBase64Data(const char* text, int length, std::string& out);

// Folders and paths
bool utilGetUserAppDataFolder(std::string& out);
bool utilGetSystemApplicationSupportFolderPath(std::string& out);
bool utilGetBrelmPath(std::string& out);
bool utilGetUserFolderPath(std::string& out);
bool util_getUserFolderPath(std::string& out);
bool utilRemoveFileSpec(std::string& path);

// Files and folders
bool utilPathExists(const std::string& path);
bool utilFileExitsAtPath(const std::string& path);
bool utilFolderExitsAtPath(const std::string& path);
bool utilDeleteFileIfExitsAtPath(const std::string& path, bool unused = false);
bool utilCreateDirectoryPath(std::string& path, bool unused = false);
bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner, unsigned int group,
                                           unsigned short mode);
int setFileAttributesToDefault(std::string& path);
int isFileReadOnly(std::string& path);

// Machine facts
bool utilGetHardDiskSerialNumber(std::vector<std::string>& list, bool unused = false);
bool utilGetUserName(std::string& out);

// Folder maintenance, backups, links and copies
enum PermissionType { kPermissionRead = 1, kPermissionWrite = 2 };

bool utilRenamePathToPath(const std::string& from, const std::string& to);
bool util_renameFolderToFolder(const std::string& from, const std::string& to);
bool utilRestoreFolder(const std::string& backup, const std::string& folder);
bool utilBackupFolderIfExits(const std::string& path, std::string& backupPath, bool unused = false);
bool utilDeleteFolder(const std::string& path, bool unused1 = false, bool unused2 = false);
bool utilDeleteFolderIfEmpty(const std::string& path);
bool utilFolderHasPermission(const std::string& path, const PermissionType& type);
bool utilCreateSymlinkFromPathToPath(const std::string& target, const std::string& linkPath);
bool utilChown(const std::string& path);
bool utilCopySrcFileToDstFolder(const std::string& sourceFile, const std::string& destinationFolder,
                                bool unused = false);
bool utilGetSubFolderList(const std::string& folder, std::vector<std::string>& names);
bool utilGetDisplayNameForFolderPath(const std::string& path, std::string& out);
bool util_getVolumePath(const std::string& path, std::string& mountPoint);
bool utilGetVolumeNameOfPath(const std::string& path, std::string& name);
bool utilIsDriveCaseSensitive(std::string path, bool& caseSensitive);
bool utilGetUUIDString(std::string& out);
bool utilCreateAndGetTempFolderPath(std::string& out);
bool utilCreateFileWithData(const void* data, int length, const std::string& path);
bool utilFlushFileBuffers(const std::string& path);
bool utilDecodeBase64AndCreateFileWithData(const char* base64, int unused, const std::string& path);
bool utilCreateTempFileAtFolderWithBase64Data(const void* base64, int unused, std::string& folder, const char* fileName,
                                              std::string& path);
bool utilGetDataFromFileAndEncodeBase64(const std::string& path, std::string& out);
bool utilGetFilePathBaseName(const std::string& path, std::string& out);
bool utilIsCreatableWritablePath(const char* path, std::string& existingPath);

// Well-known folders. The first three differ from the logging layer's functions of the same names.
bool getUserFolderPath(std::string& out);
bool getUserFolder(std::string& out);
bool getTempPath(std::string& out);
bool utilGetApplicationsPath(std::string& out);
bool utilGetKaddisPath(std::string& out);
bool utilGetKaddisPathFromFerrulePath(const std::string& path, std::string& out);
bool utilGetGrindleInstallPath(std::string& out);
bool utilGetPindleFolderPath(std::string& out);
bool utilGetQuabFolderPath(std::string& out);
bool utilGetCurrentObjPath(std::string& out);
bool utilGetSelfPath(std::string& out);
bool utilGetApplicationName(std::string& out);

// Processes and the system
struct os_version {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t bugFix = 0;
};

using ProcessWatcher = void* (*)(void*);

bool utilCreateProcessWithReturnCode(const std::string& path, const std::vector<std::string>& arguments,
                                     unsigned long& second, bool wait, unsigned long& exitStatus, bool unused = false);
bool utilCreateProcess(const std::string& path, const std::vector<std::string>& arguments, bool bringToFront,
                       ProcessWatcher watcher);
bool utilCreateProcessWithoutUI(const std::string& path, const std::vector<std::string>& arguments,
                                ProcessWatcher watcher);
bool utilLaunchApplication(const std::string& path);
bool utilOpenURL(const std::string& url);
bool utilCloseAllNotificationWorkflows();
bool utilIsUserAdmin();
bool utilIsUserRoot();
bool utilGetCurrentOSVersion(os_version& out);
bool utilGetOSVersionFromOSVersionString(std::string text, os_version& out);
int utilCompareOSVersion(os_version& first, os_version& second);
bool utilIs64Bit();
void* utilGetPool();
void utilReleasePool(void* pool);
bool utilGetOSLanguage(std::string& out);
std::uint64_t utilGetCurrTime();

#endif

#endif
