/*
 * Writes archive entries below an output folder. `unzipFile` sorts the current entry into link,
 * AppleDouble or regular entry; the latter two get their bytes through `writeEntryData`, which
 * copies or decodes them and checks size and CRC. Links are merely recorded in `m_pendingLinks`,
 * and `makeLinks` puts them on disk once the other entries are written, so that no entry is
 * written through a link of its own archive. `unzipTo` runs the whole sequence and lets
 * neighbouring entries share folder checks through `m_checkedFolder`. Callers that use `unzipFile`
 * directly finish with `handleSymlinks`, or gather the links of several handlers with
 * `moveLinksTo` first.
 */
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/Root.h"
#include "platform/archive/AppleDouble.h"
#include "platform/archive/ArchivePaths.h"
#include "platform/archive/LZMAHelper.h"
#include "platform/archive/UnzipHandler.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"

namespace {

constexpr size_t kSmallBuffer = 64 * 1024;
constexpr size_t kLargeBuffer = 256 * 1024;
constexpr size_t kLinkPiece = 65535;
// No link can hold a longer target; an entry that inflates beyond it is not read on into memory.
constexpr size_t kLongestLinkTarget = PATH_MAX - 1;
constexpr size_t kLzmaBlock = 64 * 1024;
// Room beyond the declared size, so that a stream that decodes to more shows up as a wrong total.
constexpr size_t kLzmaSlack = 64 * 1024;
// Leaves room for the slack: the largest size, 4294901759, plus 65536 is still 4294967295, which
// fits the decoder's 32-bit total.
constexpr uint64_t kLargestDecodedSize = UINT32_MAX - kLzmaSlack;
constexpr int kAttempts = 20;
constexpr auto kRetryWait = 100ms;
constexpr uint64_t kTypeBits = 0xF000;
constexpr uint64_t kLinkType = 0xA000;
constexpr uint32_t kEncrypted = 1;
constexpr const char* kAppleDoublePrefix = "__MACOSX/";

enum CompressionMode : uint32_t { kAsStored = 0, kLzma2 = 1 };

std::string lastError() {
  return StringUtils::GetLastErrorString(-1);
}

// Avoids a double slash: "out/" and "out" both give "out/a" for "a".
std::string joinPath(const std::string& folder, const std::string& relative) {
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

/// The decoded size of an LZMA2 entry: decimal digits and nothing else.
bool parseDecodedSize(const std::string& text, uint64_t& size) {
  // The largest size allowed has 10 digits, and 10 digits cannot overflow 64 bits, so the loop
  // needs no check of its own.
  if (text.empty() || text.size() > 10) return false;
  size = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return size <= kLargestDecodedSize;
}

bool writeWhole(int fd, const unsigned char* data, size_t length) {
  return os::writeAll(fd, std::string_view(reinterpret_cast<const char*>(data), length));
}

}  // namespace

// What one extraction needs to know about its entry, worked out once in `unzipFile` and only read
// after that.
struct UnzipHandler::Entry {
  UZ_FileInfo info;
  std::string folder;    // the output folder as the caller gave it
  std::string relative;  // the name below it
  std::string outputPath;
  // Either the caller's mode or the entry's own; 0 leaves what creating the file or folder gave
  // it.
  uint64_t mode;  // the mode to apply
};

bool UnzipHandler::unzipFile(const char* folder, bool flatten, uint64_t mode, bool largeBuffer) {
  if (!isOpen()) return false;
  Entry entry;
  entry.folder = folder ? folder : m_outputFolder;
  // During `unzipTo` the folder was checked for the entry before, so the check is not repeated for
  // each one.
  if (entry.folder != m_checkedOutputFolder && !createFolder(entry.folder.c_str())) {
    log(tamsel::ERROR, "Failed to create destinationFolder '%s'.  %s", entry.folder.c_str(), lastError().c_str());
    return false;
  }
  // Outside `unzipTo` anything may change on disk between two calls, so nothing checked earlier is
  // relied on.
  if (!m_extractingAll) {
    m_checkedOutputFolder.clear();
    m_checkedFolder.clear();
  } else if (entry.folder != m_checkedOutputFolder) {
    m_checkedOutputFolder = entry.folder;
    m_checkedFolder.clear();
  }
  if (!getFileInfo(entry.info)) {
    log(tamsel::ERROR, "Failed to read the entry's information in '%s'.", entry.folder.c_str());
    return false;
  }
  const std::string name = entry.info.name;
  // "a/b.txt" becomes "b.txt". Without a slash, rfind gives npos and npos + 1 is 0, so the whole
  // name stays. A folder entry "a/" becomes empty, which stands for the output folder itself.
  entry.relative = flatten ? name.substr(name.rfind('/') + 1) : name;
  entry.outputPath = StringUtils::UTF8ToNative(joinPath(entry.folder, entry.relative));
  // Tests the full name even when it is flattened, and does so before the entry is opened or
  // anything is made for it.
  if (archive::hasParentComponent(name)) {
    log(tamsel::ERROR, "Refused entry that leaves the output folder: %s", name.c_str());
    return false;
  }
  // `kEntryMode` is the largest 64-bit number, so it cannot be mistaken for a real mode, not even
  // for 0.
  entry.mode = mode == kEntryMode ? entry.info.unixMode : mode;

  // The entry's own mode decides, since a mode from the caller need not carry type bits. A link
  // with mode 0xA1FF has 0xA000 left after the mask.
  if ((entry.info.unixMode & kTypeBits) == kLinkType) return extractLink(entry);
  if (name.starts_with(kAppleDoublePrefix)) {
    const auto described = archive::appleDoubleTarget(name);
    // There is no file to apply this one to. It is still written, checked and reported like a
    // regular entry, and then deleted.
    if (!described) return extractRegular(entry, largeBuffer, true);
    // The file it describes is a path of the archive like any other.
    if (archive::hasParentComponent(*described)) {
      log(tamsel::ERROR, "Refused entry that leaves the output folder: %s", name.c_str());
      return false;
    }
    return extractAppleDouble(entry, entry.folder + "/" + *described, largeBuffer);
  }
  return extractRegular(entry, largeBuffer, false);
}

bool UnzipHandler::unzipFile(int index, const char* folder, bool flatten, uint64_t mode) {
  if (!isOpen()) {
    constexpr const char* kMessage = "NULL unzip File. OpenZip not called successfully.";
    // This line carries its tag in the host's last context field.
    if (m_logger) {
      // The handler's own logger comes first, then the global function, then the global logger.
      // With none of them set, the false result is all the caller gets.
      m_logger->log(tamsel::ERROR, "", "UnzipHandler", "%s", kMessage);
    } else if (tamselUtilsLogMessageFnPtr) {
      tamselUtilsLogMessageFnPtr(tamsel::ERROR, "TamselUtils", "UnzipHandler", "", "NULLARG", "%s", kMessage);
    } else if (tamselUtilsLogger) {
      tamselUtilsLogger->log(tamsel::ERROR, "", "UnzipHandler", "%s", kMessage);
    }
    return false;
  }
  return gotoFile(index) && unzipFile(folder, flatten, mode, false);
}

bool UnzipHandler::extractLink(const Entry& entry) {
  // One name for one place: "./a" and "a" are the same link.
  const std::string path = StringUtils::UTF8ToNative(joinPath(entry.folder, archive::normalised(entry.relative)));
  if (!prepareFolderOf(entry, path)) {
    log(tamsel::ERROR, "Failed to CreateFilePath: %s", path.c_str());
    return false;
  }
  // An entry flagged as encrypted is refused before it is opened, whatever password was set.
  if ((entry.info.flag & kEncrypted) || unzOpenCurrentFilePassword(m_zip, m_password) != UNZ_OK) {
    log(tamsel::ERROR, "Failed to unzOpenCurrentFilePassword: %s", path.c_str());
    return false;
  }
  std::string target;
  char piece[kLinkPiece];
  int length = 0;
  // Reading stops as soon as the target is too long, so at most one piece beyond the limit is
  // held, however far the entry inflates. strnlen drops what follows a zero byte in a piece.
  while (target.size() <= kLongestLinkTarget && (length = unzReadCurrentFile(m_zip, piece, sizeof piece)) > 0) {
    target.append(piece, strnlen(piece, static_cast<size_t>(length)));
  }
  // An overlong target takes the same way out as a read error, after the entry has been closed.
  if (target.size() > kLongestLinkTarget) length = -1;
  // The CRC is checked only once the entry gave all the bytes it declared.
  const bool whole = unzeof(m_zip) == 1;
  // The entry is closed on each path from here, before any result is judged. `unzeof` has to be
  // asked first, as it needs the open entry.
  const bool damaged = unzCloseCurrentFile(m_zip) == UNZ_CRCERROR;
  if (length < 0 || !whole || damaged) {
    log(tamsel::ERROR, "Failed to read the link target of %s", path.c_str());
    return false;
  }
  // Compares with the links known so far. `makeLinks` repeats the check once all are recorded, but
  // a link that already leads out is refused here.
  if (!linkStaysInside(entry.folder, path, target)) {
    log(tamsel::ERROR, "Refused link that leaves the output folder: %s -> %s", path.c_str(), target.c_str());
    return false;
  }
  // A second record could pass the checks with a target other than the one the disk gets.
  if (!m_pendingLinks.try_emplace(path, PendingLink{entry.folder, target, entry.info.name, entry.mode}).second) {
    log(tamsel::ERROR, "Refused a second record for the link %s", path.c_str());
    return false;
  }
  return true;
}

bool UnzipHandler::extractRegular(const Entry& entry, bool largeBuffer, bool deleteAfterwards) {
  const std::string& path = entry.outputPath;
  if (!prepareFolderOf(entry, path)) {
    log(tamsel::ERROR, "Failed to CreateFilePath: %s. %s", path.c_str(), lastError().c_str());
    return false;
  }
  // `prepareFolderOf` has made the folder by now, because its path ends in a slash. Mode 0 keeps
  // the permissions that mkdir gave.
  if (entry.info.isFolder && entry.mode != 0 && entry.mode != kEntryMode) setAttribute(path.c_str(), entry.mode);

  // A folder is finished at this point and gets its end event; a file gets its start event, while
  // it can still be skipped without a trace.
  const ZLibCallbackAction answer = report(entry.info.isFolder ? kUnzipEntryDone : kUnzipFileStarts, entry.info.name,
                                           path.c_str(), entry.info.isFolder);
  // Stop counts as a failure and so ends `unzipTo`, while skip counts as success and lets it go
  // on.
  if (answer == kUnzipStop) return false;
  if (answer == kUnzipSkip || entry.info.isFolder) return true;

  const int fd = openForWriting(path);
  if (fd < 0) return false;
  const bool written = writeEntryData(entry, fd, path, largeBuffer);
  // Runs after a failed write as well, so that no partial file stays behind.
  if (deleteAfterwards) ::unlink(path.c_str());
  return written;
}

bool UnzipHandler::extractAppleDouble(const Entry& entry, const std::string& target, bool largeBuffer) {
  if (!archive::noLinkBetween(entry.folder, target)) {
    log(tamsel::ERROR, "Failed to CreateFilePath: %s. %s", target.c_str(), "A folder on the way is a link.");
    return false;
  }
  struct stat status {};
  const bool targetIsLink = ::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  // Opened without O_TRUNC, so a file that exists but cannot be read keeps its content. A regular
  // entry that comes later truncates this same file instead of replacing it.
  if (!targetIsLink && ::access(target.c_str(), R_OK) != 0) {
    // The file it describes may come later, or never; it gets the attributes either way.
    os::Descriptor placeholder(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  }

  createFolder(os::temporaryFolder().c_str());
  std::string temporary = os::temporaryFolder() + "/braskzip.temp.XXXXXX";
  // mkstemp puts the real name into `temporary` in place of the X's, so handlers working in
  // parallel get different files.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    log(tamsel::ERROR, "Failed to create temp file: %s", temporary.c_str());
    return false;
  }
  // Closes `fd`, also on failure. The end event it sends names the temporary file as the output
  // path.
  bool ok = writeEntryData(entry, fd, temporary, largeBuffer);
  // Nothing is applied through a link at the target.
  if (ok && !targetIsLink && !archive::applyAppleDouble(temporary, target)) {
    log(tamsel::ERROR, "Failed to apply the attributes of %s to %s", entry.info.name, target.c_str());
    ok = false;
  }
  ::unlink(temporary.c_str());
  return ok;
}

bool UnzipHandler::prepareFolderOf(const Entry& entry, const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  // Entries side by side, such as "a/b" and "a/c", need one check between them. This handler makes
  // its links after the last entry, so it does not undo the check meanwhile.
  if (m_extractingAll && folder == m_checkedFolder) return true;
  if (!createFilePath(path.c_str())) return false;
  // `createFolder` tests the last part of a path, and lstat follows links in the parts before it,
  // so the whole way is checked here.
  if (!archive::noLinkBetween(entry.folder, path)) {
    // Sets errno as a failed system call would, for the message that `extractRegular` logs.
    errno = ELOOP;
    return false;
  }
  m_checkedFolder = folder;
  return true;
}

int UnzipHandler::openForWriting(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    // O_NOFOLLOW makes open fail with ELOOP when the path itself is a link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A link at the path is replaced, never written through.
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd >= 0) return fd;
    const std::string reason = lastError();
    if (attempt == kAttempts) {
      log(tamsel::WARN, "Cannot open file '%s' after all retries for writing: %s", path.c_str(), reason.c_str());
      return -1;
    }
    log(tamsel::TRACE, "Failed to open file : %s with code %s", path.c_str(), reason.c_str());
    // 20 attempts have 19 waits between them, about 1.9 seconds in all.
    if (!os::Clock::sleep(kRetryWait)) return -1;
  }
}

bool UnzipHandler::writeEntryData(const Entry& entry, int fd, const std::string& path, bool largeBuffer) {
  // Takes over the descriptor before anything can fail, so that each return closes it.
  os::Descriptor file(fd);
  if ((entry.info.flag & kEncrypted) || unzOpenCurrentFilePassword(m_zip, m_password) != UNZ_OK) {
    log(tamsel::ERROR, "Failed to unzOpenCurrentFilePassword: %s", path.c_str());
    return false;
  }
  bool ok;
  switch (m_compressionMode) {
    case kAsStored:
    // The unsigned cast turns `kEntryMode` into 0xFFFFFFFF, and a compression mode of that value
    // also means plain data.
    case static_cast<uint32_t>(kEntryMode): ok = copyPlainData(file.get(), largeBuffer); break;
    case kLzma2: ok = decodeLzma2Data(file.get(), entry); break;
    default: log(tamsel::ERROR, "Unknown compression mode %u for file %s", m_compressionMode, path.c_str()); ok = false;
  }
  // Data that ends before its declared size is not CRC-checked on closing, so it would pass as sound.
  if (ok && unzeof(m_zip) != 1) {
    log(tamsel::ERROR, "Size mismatch for file %s", path.c_str());
    ok = false;
  }
  // Closing comes first in the condition so that it happens even when `ok` is already false. Just
  // the first error is logged.
  if (unzCloseCurrentFile(m_zip) == UNZ_CRCERROR && ok) {
    log(tamsel::ERROR, "CRC mismatch for file %s", path.c_str());
    ok = false;
  }
  // Done after the data is complete and through the descriptor, so it reaches the file just
  // written even if the path has changed. 0100755 & 07777 gives 0755.
  if (ok && entry.mode != 0 && entry.mode != kEntryMode) ::fchmod(file.get(), static_cast<mode_t>(entry.mode & 07777));
  // The file is closed before the end event, so the callback can open or move it. The event is
  // sent for bad data too, and its answer does not change the result.
  file.reset();
  report(kUnzipEntryDone, entry.info.name, path.c_str(), false);
  return ok;
}

bool UnzipHandler::copyPlainData(int fd, bool largeBuffer) {
  unsigned char stackBuffer[kSmallBuffer];
  // The large buffer belongs to the handler and the small one lives on the stack for this call.
  unsigned char* buffer = largeBuffer ? m_readBuffer.get() : stackBuffer;
  const unsigned size = largeBuffer ? kLargeBuffer : kSmallBuffer;
  while (true) {
    const int length = unzReadCurrentFile(m_zip, buffer, size);
    if (length == 0) return true;
    if (length < 0 || !writeWhole(fd, buffer, static_cast<size_t>(length))) return false;
    // The block is on its way to the file before it is reported. Any answer but continue, and so a
    // skip as well, makes the entry fail here.
    if (reportBlock(static_cast<uint64_t>(length)) != kUnzipContinue) return false;
  }
}

bool UnzipHandler::decodeLzma2Data(int fd, const Entry& entry) {
  const char* path = entry.outputPath.c_str();
  // The local extra field holds the decoded size as text and nothing more: "1048576" stands for
  // 1048576 bytes. The first call asks for its length.
  const int extraLength = unzGetLocalExtrafield(m_zip, nullptr, 0);
  if (extraLength < 1) {
    log(tamsel::ERROR, "Failed to get extra local size for file %s", path);
    return false;
  }
  std::string extra(static_cast<size_t>(extraLength), '\0');
  uint64_t decodedSize = 0;
  if (unzGetLocalExtrafield(m_zip, extra.data(), static_cast<unsigned>(extra.size())) != extraLength ||
      !parseDecodedSize(extra, decodedSize)) {
    log(tamsel::ERROR, "Bad decoded size for file %s", path);
    return false;
  }
  // A declared size of 100 gives a buffer of 65636 bytes. Without memory for it, the entry fails
  // instead of throwing.
  const size_t outputSize = decodedSize + kLzmaSlack;
  std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[outputSize]);
  if (!output) {
    log(tamsel::ERROR, "Bad decoded size for file %s", path);
    return false;
  }

  unsigned char* buffer = m_readBuffer.get();
  // The first byte holds the decoder's properties. It has to be used before the loop, which reads
  // the stream into the same buffer.
  if (unzReadCurrentFile(m_zip, buffer, 1) != 1) return false;
  // Declared after `output`, so it is destroyed before the buffer it decodes into.
  TamselUtils::LZMAHelper decoder;
  if (!decoder.initDecoder(buffer, output.get(), outputSize)) return false;

  bool ok = true;
  uint32_t total = 0;
  while (ok) {
    const int length = unzReadCurrentFile(m_zip, buffer, kLzmaBlock);
    if (length == 0) break;
    const uint32_t before = total;
    // The order matters: decoding raises `total`, and the difference to `before` is what this
    // block gave. If 1000 grows to 5000, 4000 bytes are reported.
    ok = length > 0 && decoder.decodeLZMA2(buffer, static_cast<size_t>(length), outputSize, total) == 0 &&
         reportBlock(total - before) == kUnzipContinue;
  }
  // A stream must end with its marker, at the size it declared.
  ok = ok && decoder.finished() && total == decodedSize;
  if (!ok) {
    log(tamsel::ERROR, "some error for file %s", path);
  } else if (total > 0) {
    // Decoded data reaches the file in one go and not before the whole stream has passed, so a bad
    // stream leaves the file empty.
    ok = writeWhole(fd, output.get(), total);
  }
  decoder.exitDecoder();
  return ok;
}

bool UnzipHandler::unzipTo(const char* folder, bool flatten, uint64_t mode) {
  if (!isOpen()) return false;
  if (!folder || !createFolder(folder)) {
    log(tamsel::ERROR, "Folder creation failed: %s", folder ? folder : "");
    return false;
  }
  if (getFileCount() == 0) {
    log(tamsel::ERROR, "Failed to get file count.");
    return false;
  }
  if (unzGoToFirstFile(m_zip) != UNZ_OK) {
    log(tamsel::ERROR, "Failed to go to First File.");
    return false;
  }
  m_pendingLinks.clear();
  m_checkedOutputFolder.clear();
  m_checkedFolder.clear();
  // Allows `unzipFile` and `prepareFolderOf` to reuse the last checked folders. It must be off
  // again before the links are made, since those can make the checks wrong.
  m_extractingAll = true;
  const bool extracted = extractAll(folder, flatten, mode);
  m_extractingAll = false;
  // After a failed entry the links recorded so far stay for `handleSymlinks`; the next `unzipTo` drops them.
  if (!extracted) return false;
  const bool linked = makeLinks(true);
  m_pendingLinks.clear();
  return linked;
}

bool UnzipHandler::extractAll(const char* folder, bool flatten, uint64_t mode) {
  while (true) {
    if (!unzipFile(folder, flatten, mode, false)) return false;
    const int next = unzGoToNextFile(m_zip);
    // Running out of entries is the normal end; other codes mean that the directory could not be
    // read on.
    if (next == UNZ_END_OF_LIST_OF_FILE) return true;
    if (next != UNZ_OK) {
      log(tamsel::ERROR, "Failed to go to the next file.");
      return false;
    }
  }
}

bool UnzipHandler::unzip(bool flatten) {
  if (!isOpen()) return false;
  const std::string folder = m_outputFolder;
  return unzipTo(folder.c_str(), flatten, kEntryMode);
}

bool UnzipHandler::unzip(const char* zipPath, const char* folder, bool flatten, uint64_t mode) {
  closeZip();
  if (!openZip(zipPath)) return false;
  // Read after `openZip`, which has just set `m_outputFolder` from the archive's path: without a
  // folder, "dir/app.zip" goes to "dir/app".
  const std::string target = folder ? folder : m_outputFolder;
  const bool result = unzipTo(target.c_str(), flatten, mode);
  closeZip();
  return result;
}

bool UnzipHandler::handleSymlinks() {
  // The links stay recorded, so a second call is possible: those already on disk with the right
  // target count as made.
  return makeLinks(false);
}

bool UnzipHandler::moveLinksTo(UnzipHandler& into) {
  // All paths are compared before anything moves, so a refusal leaves both handlers as they were.
  for (const auto& [path, link] : m_pendingLinks) {
    if (into.m_pendingLinks.contains(path)) {
      log(tamsel::ERROR, "Refused a second record for the link %s", path.c_str());
      return false;
    }
  }
  // With no path in common, merge moves each record over and leaves this handler without links.
  into.m_pendingLinks.merge(m_pendingLinks);
  return true;
}

bool UnzipHandler::linkStaysInside(const std::string& folder, const std::string& linkPath,
                                   const std::string& target) const {
  // Cuts the output folder off the front: "out/a/b" with the folder "out" leaves "/a/b". The min
  // keeps substr from throwing on a shorter path.
  const auto relativeTo = [&](const std::string& path) { return path.substr(std::min(path.size(), folder.size())); };
  // Links that wait to be made count as much as those on disk.
  std::map<std::string, std::string> pending;
  for (const auto& [path, link] : m_pendingLinks) {
    // Links recorded for another output folder are left out, as their relative names mean other
    // places.
    if (link.folder == folder) pending[archive::normalised(relativeTo(path))] = link.target;
  }
  // Added last, because the link in question may not be recorded yet.
  pending[archive::normalised(relativeTo(linkPath))] = target;
  const archive::LinkLookup lookup = [&](const std::string& relative) -> std::optional<std::string> {
    // Pending links come before the disk, since they describe what will be there once all are
    // made.
    if (const auto found = pending.find(relative); found != pending.end()) return found->second;
    const std::string path = joinPath(folder, relative);
    char text[4096];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length < 0) return std::nullopt;
    // readlink adds no zero at the end, so the length it returned is needed.
    return std::string(text, static_cast<size_t>(length));
  };
  return archive::linkStaysInside(relativeTo(linkPath), target, lookup);
}

bool UnzipHandler::makeLinks(bool reportEvents) {
  m_checkedOutputFolder.clear();
  m_checkedFolder.clear();
  // A later link can make an earlier one lead out, so all are checked against all before any is made.
  for (const auto& [path, link] : m_pendingLinks) {
    // A link "l" to "p/q/../.." names the output folder while "p/q" is a plain folder. Once "p/q"
    // is itself a link to "../r", the same target names the folder above it.
    if (!linkStaysInside(link.folder, path, link.target)) {
      log(tamsel::ERROR, "Refused link that leaves the output folder: %s -> %s", path.c_str(), link.target.c_str());
      return false;
    }
  }
  for (const auto& [path, link] : m_pendingLinks) {
    // Checked again right before each link, because this loop creates links too. Paths come in
    // sorted order: after a link "a" is made, a link at "a/b" is refused. Links made before a
    // failure stay.
    if (!archive::noLinkBetween(link.folder, path)) {
      log(tamsel::ERROR, "Failed to create link %s: %s", path.c_str(), "A folder on the way is a link.");
      return false;
    }
    struct stat status {};
    bool made = false;
    if (::lstat(path.c_str(), &status) == 0) {
      char existing[4096];
      const ssize_t length = S_ISLNK(status.st_mode) ? ::readlink(path.c_str(), existing, sizeof existing) : -1;
      // A link that already has the right target is left as it is. One with another target is not
      // replaced, and symlink then fails because the path is taken.
      made = length >= 0 && std::string(existing, static_cast<size_t>(length)) == link.target;
      // The empty file that an AppleDouble entry left for the link gives way to it.
      if (!made && S_ISREG(status.st_mode) && status.st_size == 0) ::unlink(path.c_str());
    }
    if (!made && ::symlink(link.target.c_str(), path.c_str()) != 0) {
      log(tamsel::ERROR, "Failed to create link %s: %s", path.c_str(), lastError().c_str());
      return false;
    }
    if (link.mode != 0 && link.mode != kEntryMode) setAttribute(path.c_str(), link.mode);
    if (reportEvents && report(kUnzipEntryDone, link.entryName.c_str(), path.c_str(), false) == kUnzipStop) break;
  }
  return true;
}
