/*
 * Opens zip archives through minizip, moves between their entries, reads what the central
 * directory says about them, and supplies the folder, mode, progress and logging helpers that
 * extraction builds on. minizip reads through callbacks that work on `m_file`, and the functions
 * that look for header and directory offsets read that same file directly. The current entry is
 * shared state: the `goto` functions and `getUnzipSize` move it, and `getFileInfo` describes
 * whichever entry it is. An archive has to be open before entries can be reached.
 */
#include "platform/archive/UnzipHandler.h"

#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "os/Clock.h"
#include "platform/archive/ArchiveFile.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace {

constexpr Log kLog = Log::utility("UnzipHandler");
constexpr size_t kLargeBuffer = 256 * 1024;
constexpr size_t kTextLimit = 1024;
constexpr int kAttempts = 20;
constexpr auto kRetryWait = 100ms;

constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalOffsetField = 42;
// In a 32-bit field of a central record, this value means that the real one is in the zip64 extra
// field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kEndRecordSize = 22;
// The comment's length is a 16-bit field, so the end record starts at most 65535 + 22 = 65557
// bytes before the end of the file.
constexpr size_t kLongestComment = 0xFFFF;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kZip64EndRecordSize = 56;

ZLibCallbackAction goOn(ZLibCBData*) {
  return kUnzipContinue;
}

// Takes at most 8 bytes and starts from the highest: 50 4b 05 06 becomes 0x06054b50, whatever the
// machine's own byte order.
uint64_t littleEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int index = count - 1; index >= 0; --index) value = (value << 8) | bytes[index];
  return value;
}

// Cuts a text that is too long and ends it with a zero either way. `capacity` must be at least 1,
// or the subtraction wraps around.
void copyText(char* buffer, size_t capacity, const std::string& text) {
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// lstat looks at the path itself, so a link to a folder does not count as a folder.
bool isFolderWithoutFollowing(const char* path) {
  struct stat status {};
  return ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/// The extension of an entry name (after its last '.') matches `extension`, without regard to case.
bool hasExtension(const char* name, const char* extension) {
  // The last dot decides: "a.tar.gz" has the extension "gz", and a name without a dot matches
  // nothing.
  const char* dot = std::strrchr(name, '.');
  return dot && ::strcasecmp(dot + 1, extension) == 0;
}

// minizip reads the archive through these; the opaque pointer is the handler's slot for the open file.
using FileSlot = std::unique_ptr<archive::ArchiveFile>;

voidpf openArchive(voidpf opaque, const void* path, int mode) {
  // A mode with the write bit is refused, also when the read bit is set beside it.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  // The slot is the handler's `m_file`, which owns the file; minizip gets a plain pointer to it.
  auto& slot = *static_cast<FileSlot*>(opaque);
  slot = archive::ArchiveFile::open(static_cast<const char*>(path));
  return slot.get();
}

uLong readArchive(voidpf, voidpf file, void* buffer, uLong size) {
  return static_cast<archive::ArchiveFile*>(file)->read(buffer, size);
}

uLong writeArchive(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T tellArchive(voidpf, voidpf file) {
  return static_cast<archive::ArchiveFile*>(file)->position();
}

long seekArchive(voidpf, voidpf file, ZPOS64_T offset, int origin) {
  // minizip numbers the origins 0, 1 and 2 for start, current position and end. The range check
  // must come before the table is indexed.
  constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  return static_cast<archive::ArchiveFile*>(file)->seek(static_cast<int64_t>(offset), kOrigins[origin]) ? 0 : -1;
}

int closeArchive(voidpf opaque, voidpf) {
  // `unzClose` ends up here, so closing the archive also frees `m_file`.
  static_cast<FileSlot*>(opaque)->reset();
  return 0;
}

int archiveError(voidpf, voidpf file) {
  return static_cast<archive::ArchiveFile*>(file)->failed() ? 1 : 0;
}

}  // namespace

UnzipHandler::UnzipHandler(const char* zipPath)
    : m_callback(goOn), m_readBuffer(std::make_unique<unsigned char[]>(kLargeBuffer)) {
  // The result is dropped: after a null path or a failed open the handler stays closed, and
  // `openZip` can still be called later.
  openZip(zipPath);
}

UnzipHandler::~UnzipHandler() {
  closeZip();
}

bool UnzipHandler::openZip(const char* zipPath) {
  // The old archive must go first, because opening puts the new file into the `m_file` slot that
  // the old one reads through.
  closeZip();
  m_unzipSize = 0;  // the sum belongs to the archive that was open
  if (!zipPath) return false;
  // minizip copies this table, and with it the address of `m_file`, so the handler must stay where
  // it is in memory while the archive is open.
  zlib_filefunc64_def functions{openArchive, readArchive,  writeArchive, tellArchive,
                                seekArchive, closeArchive, archiveError, &m_file};
  m_zip = unzOpen2_64(zipPath, &functions);
  if (!m_zip) return false;
  // The default output folder is the archive's path without its extension: "dir/app.zip" gives
  // "dir/app". It replaces a folder set earlier, so `setOutputFolder` has to come after `openZip`.
  std::string folder = zipPath;
  const size_t dot = folder.rfind('.');
  if (dot != std::string::npos) folder.erase(dot);
  copyText(m_outputFolder, sizeof m_outputFolder, folder);
  return true;
}

bool UnzipHandler::openZip2(const char* zipPath) {
  return openZip(zipPath);
}

bool UnzipHandler::closeZip() {
  if (!m_zip) return false;
  // An entry may still be open for reading and is closed before the archive. Recorded links are
  // left alone, so `handleSymlinks` can still make them afterwards.
  unzCloseCurrentFile(m_zip);
  const bool closed = unzClose(m_zip) == UNZ_OK;
  m_zip = nullptr;
  return closed;
}

bool UnzipHandler::forgetReads() {
  return isOpen() && m_file && m_file->forgetReads();
}

void UnzipHandler::setCallback(ZLibCallback callback, void* userData) {
  if (callback) m_callback = callback;
  m_progress.userData = userData;
}

bool UnzipHandler::setOutputFolder(const char* path) {
  if (!path || !isFolderWithoutFollowing(path)) return false;
  copyText(m_outputFolder, sizeof m_outputFolder, path);
  return createFolder(m_outputFolder);
}

uint64_t UnzipHandler::getFileCount() {
  unz_global_info64 global{};
  if (!isOpen() || unzGetGlobalInfo64(m_zip, &global) != UNZ_OK) return 0;
  return global.number_entry;
}

bool UnzipHandler::gotoFirstFile(const char* extension) {
  if (!isOpen() || unzGoToFirstFile(m_zip) != UNZ_OK) return false;
  if (!extension || !*extension) return true;
  UZ_FileInfo info;
  if (!getFileInfo(info)) return false;
  // The first entry is tested here because `gotoNextFile` steps on before it looks.
  return hasExtension(info.name, extension) || gotoNextFile(extension);
}

bool UnzipHandler::gotoNextFile(const char* extension) {
  if (!isOpen()) return false;
  UZ_FileInfo info;
  while (unzGoToNextFile(m_zip) == UNZ_OK) {
    if (!extension || !*extension) return true;
    if (!getFileInfo(info)) return false;
    if (hasExtension(info.name, extension)) return true;
  }
  return false;
}

bool UnzipHandler::gotoFile(int index) {
  if (!isOpen() || index < 0 || static_cast<uint64_t>(index) >= getFileCount()) return false;
  if (unzGoToFirstFile(m_zip) != UNZ_OK) return false;
  // Entries can only be stepped through in order, so index 3 costs three steps from the first. A
  // position kept from `getFileOffset` avoids the walk.
  for (int step = 0; step < index; ++step) {
    if (unzGoToNextFile(m_zip) != UNZ_OK) return false;
  }
  return true;
}

bool UnzipHandler::gotoFile(const char* name, bool byBaseName) {
  if (!isOpen() || !name) return false;
  constexpr int kIgnoreCase = 2;
  if (unzLocateFile(m_zip, name, kIgnoreCase) == UNZ_OK) return true;
  // The search above compared whole names. This one compares what follows the last slash, so
  // "b.txt" finds "a/b.txt"; the first match in directory order wins.
  if (!byBaseName || unzGoToFirstFile(m_zip) != UNZ_OK) return false;
  UZ_FileInfo info;
  do {
    if (!getFileInfo(info)) return false;
    const char* slash = std::strrchr(info.name, '/');
    if (slash && ::strcasecmp(slash + 1, name) == 0) return true;
  } while (unzGoToNextFile(m_zip) == UNZ_OK);
  return false;
}

bool UnzipHandler::gotoFile(uint64_t positionInCentralDirectory, uint64_t entryNumber) {
  if (!isOpen()) return false;
  // The pair has to come from `getFileOffset` on the same archive, as nothing here checks that the
  // two values belong together.
  unz64_file_pos position{positionInCentralDirectory, entryNumber};
  return unzGoToFilePos64(m_zip, &position) == UNZ_OK;
}

bool UnzipHandler::getFileOffset(uint64_t& positionInCentralDirectory, uint64_t& entryNumber) {
  if (!isOpen()) return false;
  unz64_file_pos position{};
  if (unzGetFilePos64(m_zip, &position) != UNZ_OK) return false;
  positionInCentralDirectory = position.pos_in_zip_directory;
  entryNumber = position.num_of_file;
  return true;
}

uint64_t UnzipHandler::getcentralOffset() {
  uint64_t offset = 0;
  if (!isOpen() || !centralDirectoryStart(offset)) return 0;
  return offset;
}

bool UnzipHandler::centralDirectoryStart(uint64_t& offset) {
  if (!m_file) return false;
  // The end record is the last one with its signature, within the largest comment of the end; the directory lies
  // just before it (or before the zip64 end record), whatever was put in front of the archive.
  const uint64_t size = m_file->size();
  const uint64_t searched = std::min<uint64_t>(size, kLongestComment + kEndRecordSize);
  std::vector<unsigned char> tail(searched);
  if (searched < kEndRecordSize || !m_file->readAt(size - searched, tail.data(), tail.size())) return false;
  // Starts one past the last place where a record fits, because the loop steps down before it
  // reads. In a file of 100 bytes `at` is 79 here and the first look is at 78, which is 100 - 22.
  size_t at = searched - kEndRecordSize + 1;
  do {
    if (at-- == 0) return false;
  } while (littleEndian(&tail[at], 4) != kEndSignature);
  const uint64_t endRecord = size - searched + at;
  uint64_t directorySize = littleEndian(&tail[at + 12], 4);
  uint64_t directoryEnd = endRecord;
  unsigned char locator[kZip64LocatorSize];
  // Without a locator right before the end record, the 32-bit size read above stands.
  if (endRecord >= sizeof locator && m_file->readAt(endRecord - sizeof locator, locator, sizeof locator) &&
      littleEndian(locator, 4) == kZip64LocatorSignature) {
    unsigned char record[kZip64EndRecordSize];
    // In a zip64 archive the directory ends where the zip64 end record starts, and that record
    // holds its size in 64 bits.
    directoryEnd = littleEndian(locator + 8, 8);
    if (!m_file->readAt(directoryEnd, record, sizeof record) || littleEndian(record, 4) != kZip64EndSignature) {
      return false;
    }
    directorySize = littleEndian(record + 40, 8);
  }
  // Keeps the unsigned subtraction from wrapping when the size field claims more than the space
  // before the end record.
  if (directorySize > directoryEnd) return false;
  offset = directoryEnd - directorySize;
  return true;
}

bool UnzipHandler::localHeaderOffset(uint64_t& offset) {
  unz64_file_pos position{};
  if (!m_file || unzGetFilePos64(m_zip, &position) != UNZ_OK) return false;
  unsigned char record[kCentralRecordSize];
  if (!m_file->readAt(position.pos_in_zip_directory, record, sizeof record)) return false;
  offset = littleEndian(record + kLocalOffsetField, 4);
  if (offset != kZip64Marker) return true;

  // The zip64 extra field holds the sizes that overflowed, then the offset.
  const uint64_t nameLength = littleEndian(record + 28, 2);
  const uint64_t extraLength = littleEndian(record + 30, 2);
  std::vector<unsigned char> extra(extraLength);
  if (!m_file->readAt(position.pos_in_zip_directory + kCentralRecordSize + nameLength, extra.data(), extra.size())) {
    return false;
  }
  // Each block is a 2-byte id, a 2-byte size and then the data. Blocks with other ids are stepped
  // over, and one that claims to reach past the field ends the search.
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint64_t id = littleEndian(&extra[at], 2);
    const size_t size = littleEndian(&extra[at + 2], 2);
    if (at + 4 + size > extra.size()) return false;
    if (id == kZip64ExtraId) {
      size_t field = at + 4;
      // A size is present only if its 32-bit field holds the marker. With both sizes present the
      // offset lies 16 bytes into the data, so the block needs at least 24 bytes; with neither it
      // lies at the start.
      if (littleEndian(record + 24, 4) == kZip64Marker) field += 8;  // uncompressed size
      if (littleEndian(record + 20, 4) == kZip64Marker) field += 8;  // compressed size
      if (field + 8 > at + 4 + size) return false;
      offset = littleEndian(&extra[field], 8);
      return true;
    }
    at += 4 + size;
  }
  return false;
}

bool UnzipHandler::getFileInfo(UZ_FileInfo& info) {
  // The zeros also end the texts: minizip adds no zero to a name that fills the buffer, and one
  // byte less than the array is offered to it below.
  std::memset(&info, 0, sizeof info);
  if (!isOpen()) return false;
  unz_file_info64 entry{};
  if (unzGetCurrentFileInfo64(m_zip, &entry, info.name, sizeof info.name - 1, nullptr, 0, info.comment,
                              sizeof info.comment - 1) != UNZ_OK) {
    return false;
  }
  // Has to precede the folder test below, so that "dir\" counts as a folder too.
  std::replace(std::begin(info.name), std::end(info.name), '\\', '/');
  info.versionMadeBy = entry.version;
  info.versionNeeded = entry.version_needed;
  info.flag = entry.flag;
  info.compressionMethod = entry.compression_method;
  info.dosDate = entry.dosDate;
  info.crc = entry.crc;
  info.compressedSize = entry.compressed_size;
  info.uncompressedSize = entry.uncompressed_size;
  info.internalAttributes = entry.internal_fa;
  info.unixMode = entry.external_fa >> 16;
  if (!localHeaderOffset(info.localHeaderOffset)) return false;
  const size_t length = std::strlen(info.name);
  info.isFolder = length > 0 && info.name[length - 1] == '/';
  return true;
}

bool UnzipHandler::getFileInfo(int index, UZ_FileInfo& info) {
  return gotoFile(index) && getFileInfo(info);
}

bool UnzipHandler::createFolder(const char* path) {
  if (!path || !*path) return false;
  struct stat status {};
  // Whatever is already at the path decides: a folder is enough, while a file or a link makes this
  // fail.
  if (::lstat(path, &status) == 0) return S_ISDIR(status.st_mode);

  const std::string text = path;
  const size_t slash = text.find_last_of('/');
  // Parents are made first: "out/a/b" leads to a call for "out/a", and that one to a call for
  // "out".
  if (slash != std::string::npos && slash > 0 && !createFolder(text.substr(0, slash).c_str())) return false;
  if (slash == std::string::npos) return true;

  for (int attempt = 1;; ++attempt) {
    // mkdir also fails when another handler made the folder in the meantime, which is as good as
    // making it here.
    if (::mkdir(path, 0775) == 0 || isFolderWithoutFollowing(path)) return true;
    const std::string reason = StringUtils::GetLastErrorString(-1);
    if (attempt == kAttempts) {
      log(tamsel::WARN, "Failed to create directory after %d retry attempts: %s with code %s", kAttempts, path,
          reason.c_str());
      return false;
    }
    log(tamsel::TRACE, "Failed to create directory: %s with code %s", path, reason.c_str());
    // 20 attempts have 19 waits between them, about 1.9 seconds in all. A wait that returns false
    // gives up at once.
    if (!os::Clock::sleep(kRetryWait)) return false;
  }
}

bool UnzipHandler::createFilePath(const char* filePath) {
  if (!filePath) return false;
  const std::string text = filePath;
  // What follows the last slash is not made: "out/a/b.txt" makes "out/a", and so does "out/a/",
  // which is how folder entries get their folder.
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) return false;
  return createFolder(text.substr(0, slash).c_str());
}

bool UnzipHandler::setAttribute(const char* path, uint64_t mode) {
  // 0 and `kEntryMode` carry no permissions to apply, so callers test for them first or ignore the
  // false.
  if (!path || mode == 0 || mode == kEntryMode) return false;
  const auto permissions = static_cast<mode_t>(mode & 0777);
  // The type bits of a link, as in 0xA1FF, ask for a change of the link itself instead of the file
  // it points to.
  if ((mode & 0xF000) == 0xA000) return ::fchmodat(AT_FDCWD, path, permissions, AT_SYMLINK_NOFOLLOW) == 0;
  return ::chmod(path, permissions) == 0;
}

bool UnzipHandler::setFileModTime(const char*, time_t) {
  return true;
}

uint64_t UnzipHandler::getUnzipSize() {
  // The sum is kept until the next `openZip`; a sum of 0 is worked out again on each call. The
  // walk moves the current entry, so select an entry after this call, not before it.
  if (m_unzipSize != 0 || !isOpen() || unzGoToFirstFile(m_zip) != UNZ_OK) return m_unzipSize;
  uint64_t total = 0;
  do {
    unz_file_info64 entry{};
    if (unzGetCurrentFileInfo64(m_zip, &entry, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
      total += entry.uncompressed_size;
    }
  } while (unzGoToNextFile(m_zip) == UNZ_OK);
  m_unzipSize = total;
  return m_unzipSize;
}

uint64_t UnzipHandler::GetUnzipSize(const char* zipPath) {
  UnzipHandler handler(zipPath);
  return handler.getUnzipSize();
}

ZLibCallbackAction UnzipHandler::report(uint32_t event, const char* entryName, const char* outputPath, bool isFolder) {
  m_progress.event = event;
  m_progress.bytes = 0;
  m_progress.entryName = entryName;
  m_progress.outputPath = outputPath;
  m_progress.isFolder = isFolder;
  const ZLibCallbackAction answer = m_callback(&m_progress);
  // The texts belong to the caller of `report` and may be gone soon after, so the record that
  // stays in the handler must not keep them.
  m_progress.entryName = nullptr;
  m_progress.outputPath = nullptr;
  return answer;
}

ZLibCallbackAction UnzipHandler::reportBlock(uint64_t bytes) {
  m_progress.event = kUnzipBlockWritten;
  m_progress.bytes = bytes;
  m_progress.entryName = nullptr;
  m_progress.outputPath = nullptr;
  return m_callback(&m_progress);
}

void UnzipHandler::log(tamsel::Log_Level level, const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  // The finished text goes on as an argument of "%s", so that a percent sign in a file name is not
  // read as a format.
  const std::string text = formatTextList(format, values);
  va_end(values);
  kLog.to(m_logger).at(level, "%s", text.c_str());
}
