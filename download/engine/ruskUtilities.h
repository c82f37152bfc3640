#pragma once

#include <cstdint>
#include <string>

/// The engine's stateless file, path and number helpers. An `err` argument receives a platform code on failure.
class ruskUtilities {
public:
  /// Creates an empty file, replacing an existing one.
  static bool createFile(const std::string& path, std::uint64_t& err);
  /// Opens the regular file at `path` with `flags`, which may create it. A link at the path is not followed, and a
  /// FIFO or device is refused without waiting for its other end: -1 then, with errno ELOOP or ENXIO.
  static int openRegularFile(const std::string& path, int flags);
  /// Whether something that is not a regular file (a link, a FIFO, a folder) is at `path`.
  static bool isOtherThanRegularFile(const std::string& path);
  /// Sets the length of an existing file; a missing file is left missing (true). A failure deletes the file.
  static bool extendFileSize(const std::string& path, std::uint64_t& err, std::uint64_t size, bool unused = false);
  static bool deleteFile(const char* path, std::uint64_t& err);
  /// Fails when `newPath` exists.
  static bool renameFile(const char* newPath, const char* oldPath, std::uint64_t& err);
  static bool createDirectory(const std::string& path, std::uint64_t& err);
  static bool deleteDirectory(const std::string& path, std::uint64_t& err);
  static bool isFilePresent(const std::string& path);
  /// True for a file too.
  static bool isDirectoryPresent(const std::string& path);
  /// Through a temporary file that replaces the target.
  static bool CreateFileWithContentAtPath(const std::string& path, const std::string& content);
  /// 1 a quota applies (`available` is what is left of it), 0 no quota, -1 error.
  static int util_getAvailableQuotaSize(const std::string& path, std::uint64_t& available);
  /// Whether the volume (and the user's quota) has more than `bytes` free.
  static bool utilHaveEnoughSpace(const std::string& path, std::uint64_t bytes, std::uint64_t& err);
  static void getInt32FromString(const std::string& text, std::uint64_t& out);
  /// The first `length` characters must all be decimal digits; otherwise 0 and false.
  static bool getInt64FromString(const std::string& text, std::size_t length, std::uint64_t& out);
  static bool getStringFromInt64(std::uint64_t value, std::string& out);
  static bool utilGetStringFromNativeString(const std::string& in, std::string& out);
  static bool utilGetNativeStringFromString(const std::string& in, std::string& out);
  static std::size_t osStringLength(const char* text);
  /// Whether two ETags name the same version of a file: equal once a weak mark ("W/") is set aside. An empty tag
  /// names no version.
  static bool sameEntityTag(const std::string& one, const std::string& other);
  /// The home folder of the user at the screen, else of the process's user.
  static bool utilGetUserFolderPath(std::string& out);
  static bool util_getUserFolderPath(std::string& out);
  static void log(const char*, ...) {}
  static bool createLog();

  /// The platform codes for a file operation that failed for want of space, and for any other reason.
  static constexpr std::uint64_t kNotEnoughSpace = 10020;
  static constexpr std::uint64_t kOtherFailure = 10030;
  /// The platform code of a path that cannot be used, such as one that names no regular file.
  static constexpr std::uint64_t kUnusablePath = 514;
  /// The code of a null path.
  static constexpr std::uint64_t kInvalidPath = static_cast<std::uint64_t>(-80);
};

/// Non-blocking advisory locks on a whole file; the result of fcntl.
int lockFile(int descriptor);
int ruskFcntl(int descriptor, short type);
int unlockFile(int descriptor);
