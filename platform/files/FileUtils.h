#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TamselUtils {

/// Static file operations. Paths are UTF-8 with "/" as separator. A `logger` argument is an optional
/// tamsel::AbstractLogger that takes the lines that would otherwise go the utility library's way. Stateless; any
/// thread may call any operation.
class FileUtils {
public:
  /// Well-known folders. The numbers are stored and passed around, so each keeps its meaning. The gaps (1, 4 to 8,
  /// 12, 15) and every number above 45 are unsupported.
  enum PathType : int {
    kApplications = 0,
    kCommonApplicationData = 2,
    kCommonApplicationDataAlt = 3,
    kUserHome = 9,
    kConsoleUserHome = 10,
    kUserDocuments = 11,
    kUserApplicationData = 13,
    kSharedUsers = 14,
    kUtilities = 16,
    kLaunchAgents = 17,
    kTemporary = 18,
    kHostApplication = 19,
    kHostApplicationFolder = 20,
    kNorvuCommon = 21,
    kNorvuCommonAlt = 22,
    kNorvuCommonAlt2 = 23,
    kUserNorvu = 24,
    kSharedNorvu = 25,
    kNorvuTamsel = 26,
    kUserNorvuTamsel = 27,
    kSharedNorvuTamsel = 28,
    kApplicationManagerUtilities = 29,
    kNorvuFerrule = 30,
    kUserNorvuFerrule = 31,
    kGrindleRefs = 32,
    kPennelRefs = 33,
    kPennelRefsAlt = 34,
    kDesktopCommon = 35,
    kDesktopCommonAlt = 36,
    kStarloomUtilities = 37,
    kStarloomUtilitiesAlt = 38,
    kLibraryPreferences = 39,
    kUserLibraryPreferences = 40,
    kUserLogs = 41,
    kLibrary = 42,
    kUserLibrary = 43,
    kUserDesktop = 44,
    kUserDownloads = 45,
  };

  // Well-known folders

  /// The folder of `type`, looked up afresh. False, with `path` untouched, for an unsupported type or a failed
  /// lookup. The console user's folders are those of the user at the screen, even when the process runs as root.
  static bool GetDirectoryPath(PathType type, std::string& path, void* logger = nullptr);
  /// Resolves `type` into `path` and creates the folder unless something is there. With `shouldSetPermission`, the
  /// console user's own product folders (24, 27) get mode 0755 and that user as owner.
  static bool CreateDirectoryAtPath(PathType type, std::string& path, bool shouldSetPermission);

  // Path text

  /// Removes every trailing "/"; "/" alone becomes empty. False for an empty path.
  static bool RemoveSeparatorAtEnd(std::string& path);
  /// Backslashes become "/", then the path is standardised ("~" expanded, "." and ".." and doubled or trailing
  /// separators removed). Always true.
  static bool ConvertPathToOSPath(std::string& path);
  /// realpath(3). On failure `absolute` gets `path` unchanged, and the result is false.
  static bool getAbsoluteFilePath(const std::string& path, std::string& absolute);
  /// dirname(3) of the path. False for an empty path.
  static bool GetParentDirectory(std::string& path);
  /// Joins with exactly one "/" between. False, with `base` untouched, when either is empty.
  static bool AppendPath(std::string& base, const std::string& component, void* logger = nullptr);
  /// The text after the last "/"; without one `name` is left as it is. Always true.
  static bool GetFileNameFromPath(const std::string& path, std::string& name, void* logger = nullptr);
  /// Replaces the extension of the last component (from its last ".") by `extension`, which brings its own ".".
  static std::string RenameExtension(const std::string& path, const std::string& extension);
  /// What `path` holds below `base`, compared by whole components, ignoring ASCII case and either separator; empty
  /// when `path` does not lie below `base`.
  static std::string GetRelativePath(const std::string& base, const std::string& path);
  /// `fileName` in `folder`, or the first free one of name(1).ext, name(2).ext and so on.
  static std::string GetUniquifiedFileInDirectory(const std::string& folder, const std::string& fileName);

  // Queries

  /// Whether a file or folder exists; links are followed.
  static bool PathExists(const std::string& path, void* logger = nullptr);
  static bool PathExists(const std::string& path, bool& isDirectory, void* logger = nullptr);
  /// A folder without entries, or with only ".DS_Store". False for one that cannot be listed.
  static bool isDirectoryEmpty(const std::string& path);
  static bool isDriveCaseSensitive(const std::string& path, bool& caseSensitive);
  static bool GetVolumeNameOfPath(const std::string& path, std::string& volumeName, void* logger = nullptr);
  /// Whether the path is, as written, the mount point of its volume.
  static bool IsVolumeRoot(const std::string& path, void* logger = nullptr);
  static bool isPathANetworkDrive(const std::string& path);
  /// The permission bits in decimal: mode 0755 gives "493".
  static bool GetPermissionsOfFileAtPath(const std::string& path, std::string& permissions);
  /// Sets `size` to 0 first.
  static bool GetFileSize(const std::string& path, std::uint64_t& size);

  /// What CheckFileType finds.
  enum FileType : int { kOrdinary = 0, kPathIsLink = 1, kParentIsLink = 2 };
  /// Whether the path, or with `checkParents` a folder above it other than "/var", is a symbolic link.
  static int CheckFileType(const std::string& path, bool checkParents);

  /// The deletion guard: a volume root, a system folder (as it stands and under the product's root) or the console
  /// user's home, with one log line saying which.
  static bool IsOSSpecialPath(const std::string& path, void* logger = nullptr);
  static bool IsNorvuSpecialPath(const std::string& path, void* logger = nullptr);

  // Enumerations. Each appends to `paths` and is true, also for a folder that cannot be read. Links to folders are
  // not entered.

  /// Files directly in the folder, or with `recursive` every entry at every depth.
  static bool GetFilePathsAtPath(const std::string& folder, std::vector<std::string>& paths, bool recursive,
                                 void* logger = nullptr);
  /// Folders directly in the folder.
  static bool GetDirectoryPathsAtPath(const std::string& folder, std::vector<std::string>& paths,
                                      void* logger = nullptr);
  /// Entries whose relative path ends with `extension` ("txt" and ".txt" alike), case-sensitively, and is longer.
  static bool GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                              std::vector<std::string>& paths, bool recursive, void* logger = nullptr);

  // Reading files

  /// The file as text: UTF-8, or else converted from the encoding it shows (UTF-16 with a byte-order mark, else
  /// Latin-1).
  static bool LoadContentOfFileAtPath(const std::string& path, std::string& content, void* logger = nullptr);
  /// The same for a file of at most `limit` bytes; a longer one is not read.
  static bool LoadContentOfFileAtPath(const std::string& path, std::string& content, std::size_t limit);
  /// The file's bytes; files must be smaller than 2 GiB. True once the file was opened.
  static bool LoadContentOfFileAtPath(const std::string& path, std::vector<unsigned char>& bytes,
                                      void* logger = nullptr);
  /// At most `maxBytes` from the start.
  static bool LoadContentOfFileAtPath(const std::string& path, std::uint64_t maxBytes,
                                      std::vector<unsigned char>& bytes, void* logger = nullptr);

  // Bundles

  static bool GetBundleExecutablePath(const std::string& bundlePath, std::string& executablePath);
  /// "CFBundleShortVersionString" of the app's Contents/Info.plist.
  static bool getApplicationVersion(const std::string& appPath, std::string& version);

  // Folders

  static bool CreateDirectoryAtPath(const std::string& path, bool shouldSetPermission, void* logger = nullptr);
  /// Creates the folder and every missing one above it; an existing folder is success. With `shouldSetPermission`
  /// the new folders get mode 0775 and the owner and group of the nearest existing folder above them.
  static bool CreateDirectoryAtPathEx(const std::string& path, void* logger = nullptr,
                                      bool shouldSetPermission = false);
  /// The path itself when something exists there, else its nearest existing ancestor.
  static std::string GetExistentParentDirectory(const std::string& path);
  /// Removes a folder, with `recursive` also one that has entries. With `refuseSpecialPaths` the deletion guard is
  /// asked first. The exclusions and the flag after `recursive` have no effect.
  static bool DeleteDirectoryAtPath(const std::string& path, std::vector<std::string>& exclusions, bool recursive,
                                    bool = false, void* logger = nullptr, bool logSuccess = false,
                                    bool refuseSpecialPaths = false);
  static bool DeleteDirectoryAtPath(const std::string& path, bool recursive, bool = false, void* logger = nullptr,
                                    bool logSuccess = false, bool refuseSpecialPaths = false);
  /// Copies a folder tree into `destination`, merging with what is there; links stay links. The flags have no
  /// effect.
  static bool utilCopySrcFolderToDstFolder(const std::string& source, const std::string& destination, bool = false,
                                           bool = false);
  /// Hides a folder from file managers, or shows it again. The result is whether that worked.
  static bool HideDirectoryAtPath(const std::string& path, void* logger = nullptr);
  static bool UnHideDirectoryAtPath(const std::string& path, void* logger = nullptr);
  /// Opens a file-manager window on an existing folder.
  static bool OpenDirectoryAtPath(const std::string& path, void* logger = nullptr);

  // Files

  /// Replaces the file as a whole. Unless `skipLinkCheck`, refuses a path below a linked folder and replaces a link
  /// at the path instead of writing through it.
  static bool CreateFileWithContentAtPath(const std::string& path, const std::string& content, void* logger = nullptr,
                                          bool skipLinkCheck = false);
  /// True when nothing is there afterwards. A link is removed, never its target.
  static bool DeleteFileAtPath(const std::string& path, bool = false, void* logger = nullptr);
  /// Copies a file or folder. With `overwrite`, a file replaces the destination in one step, so a failed copy, or
  /// one onto itself, loses nothing. The fourth and fifth flags have no effect.
  static bool CopyFileFromSourceToDestination(const std::string& source, const std::string& destination, bool overwrite,
                                              bool = false, bool = false, void* logger = nullptr);
  /// Copies into `folder` under the source's own name.
  static bool CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite, bool = false,
                                  bool = false, void* logger = nullptr);
  static bool RenamePathToPath(const std::string& from, const std::string& to, bool = false, void* logger = nullptr);
  static bool RenamePathToPath(const std::string& from, const std::string& to,
                               std::multimap<std::string, std::string>& unused, bool = false, void* logger = nullptr);
  /// Deletes the matching files at every depth of `folder`, except those whose path occurs in `excluded`.
  static void DeleteFilesWithExtension(const std::string& folder, const std::string& extension,
                                       const std::string& excluded, void* logger = nullptr);

  // Process and items

  static bool SetMode(const std::string& path, int mode);
  /// chdir(2): for every thread of the process.
  static bool SetWorkingDirectory(const std::string& path);
  /// Writes go straight to the system, so there is nothing to flush. Always true.
  static bool FlushFileBuffers(const std::string& path);

  // Path tokens

  /// Expands the "[Token]" folders in `text`. True when the result is not empty. The flag is handed to the resolver.
  static bool ResolveToken(const std::string& text, std::string& resolved, bool flag = false);
};

}  // namespace TamselUtils
