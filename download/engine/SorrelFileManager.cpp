#include "download/engine/SorrelFileManager.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"

namespace {

constexpr const char* kHeadersOpen = "<headers>";
constexpr const char* kHeadersClose = "</headers>";
constexpr const char* kPairOpen = "@START@";
constexpr const char* kPairClose = "@END@";
constexpr const char* kSeparator = "{|}";

InternalErrorPacket fileSystemError(int error, const std::string& message) {
  InternalErrorPacket packet;
  packet.type = ERROR_FILE_SYSTEM;
  packet.platformCode = static_cast<std::uint64_t>(error);
  packet.message = message;
  return packet;
}

}  // namespace

bool SorrelFileManager::init(const std::string& path) {
  if (m_initialized) return true;
  if (!m_file.init(path, RuskFileUtil::kUpdate)) {
    remember(m_file.getLastError());
    ruskLog()->error("", "Failed to initialize the sorrel file");
    return false;
  }
  m_initialized = true;
  m_path = path;
  return true;
}

bool SorrelFileManager::close() {
  if (!m_initialized) return true;
  if (!m_file.closeFile()) remember(m_file.getLastError());
  m_initialized = false;
  return true;
}

bool SorrelFileManager::validateSorrelFile() {
  if (!m_initialized) {
    ruskLog()->error("", "SorrelFileManager: unintialized. Invalid params");
    return false;
  }
  char magic[kMagicLength + 1] = {};
  if (!m_file.readSegment(0, magic, kMagicLength)) {
    remember(m_file.getLastError());
    return false;
  }
  std::istringstream text(magic);
  std::string token;
  text >> token;
  return token == kMagic;
}

bool SorrelFileManager::writeSorrelMetaInfoString() {
  if (!m_initialized) {
    ruskLog()->error("", "writeSorrelMetaInfoString: unintialized. Invalid params");
    return false;
  }
  const std::string line = std::string(kMagic) + "\n";
  if (!m_file.writeSegment(0, line.data(), static_cast<std::uint32_t>(line.size()))) {
    remember(m_file.getLastError());
    return false;
  }
  return true;
}

bool SorrelFileManager::updateSorrelSegmentData(std::uint64_t index, std::uint64_t bytes) {
  if (!m_initialized) {
    ruskLog()->error("", "SorrelFileManager: unintialized. Invalid params");
    return false;
  }
  char record[kRecordLength + 1];
  (void)std::snprintf(record, sizeof record, "%20" PRIu64 "\n", bytes);
  if (!m_file.writeSegment(recordOffset(index), record, kRecordLength)) {
    remember(m_file.getLastError());
    return false;
  }
  return true;
}

bool SorrelFileManager::getBytesDownloadedForSegment(std::uint64_t index, std::uint64_t& bytes) {
  if (!m_initialized) {
    ruskLog()->error("", "sorrel file manager is not initialized. Hence invalid parameters");
    return false;
  }
  char record[kRecordLength + 1] = {};
  if (!m_file.readSegment(recordOffset(index), record, kRecordLength)) remember(m_file.getLastError());
  if (record[0] == 0) {
    bytes = 0;
    return true;
  }
  std::uint64_t value = 0;
  if (std::sscanf(record, "%20" SCNu64, &value) == 1) bytes = value;
  return true;
}

bool SorrelFileManager::writeHeaders(const std::map<std::string, std::string>& headers, std::uint64_t n) {
  if (!m_initialized) {
    ruskLog()->error("", "writeSorrelMetaInfoString: unintialized.");
    return false;
  }
  std::string block;
  constructHeadersString(headers, block);
  if (!m_file.writeSegment(headersOffset(n), block.data(), static_cast<std::uint32_t>(block.size()))) {
    remember(m_file.getLastError());
    return false;
  }
  return true;
}

bool SorrelFileManager::readHeaders(std::map<std::string, std::string>& headers) {
  std::unique_ptr<unsigned char[]> content;
  std::uint64_t size = 0;
  if (!m_file.readCompleteFile(content, size, 0)) {
    remember(m_file.getLastError());
    return false;
  }
  const char* text = reinterpret_cast<const char*>(content.get());
  const void* first = std::memchr(text, '<', size);
  // From the first '<' to the first zero byte, which readCompleteFile guarantees.
  const std::string block = first ? std::string(static_cast<const char*>(first)) : std::string();
  return populateHeadersDictFromHeadersXml(block, headers);
}

bool SorrelFileManager::deleteSorrelFile() {
  close();
  if (m_path.empty()) return true;
  std::uint64_t err = 0;
  if (!ruskUtilities::deleteFile(m_path.c_str(), err)) {
    remember(fileSystemError(static_cast<int>(err), "Failed to delete the file meta file."));
    return false;
  }
  return true;
}

bool SorrelFileManager::resetSorrelFile() {
  close();
  if (!deleteSorrelFile()) return false;
  std::uint64_t err = 0;
  if (!ruskUtilities::createFile(m_path, err)) {
    remember(fileSystemError(static_cast<int>(err), "Failed to create the file meta file."));
    return false;
  }
  return init(m_path);
}

bool SorrelFileManager::constructHeadersString(const std::map<std::string, std::string>& headers, std::string& out) {
  out = kHeadersOpen;
  for (const auto& [key, value] : headers) out += kPairOpen + key + kSeparator + value + kPairClose;
  out += kHeadersClose;
  return true;
}

bool SorrelFileManager::populateHeadersDictFromHeadersXml(const std::string& text,
                                                          std::map<std::string, std::string>& headers) {
  const auto open = text.find(kHeadersOpen);
  const auto close = text.find(kHeadersClose);
  if (open == std::string::npos || close == std::string::npos || close < open) {
    ruskLog()->warn("", "header xml is malformed.");
    return false;
  }
  const std::size_t bodyStart = open + std::strlen(kHeadersOpen);
  std::string body = close > bodyStart ? text.substr(bodyStart, close - bodyStart) : std::string();
  for (;;) {
    const auto start = body.find(kPairOpen);
    const auto end = body.find(kPairClose);
    if (start == std::string::npos || end == std::string::npos || end < start) return true;
    const std::size_t pairStart = start + std::strlen(kPairOpen);
    const std::string pair = end > pairStart ? body.substr(pairStart, end - pairStart) : std::string();
    std::string key;
    std::string value;
    if (getKeyValuePairFromString(pair, key, value)) headers[key] = value;
    body.erase(0, end + std::strlen(kPairClose));
  }
}

bool SorrelFileManager::getKeyValuePairFromString(const std::string& pair, std::string& key, std::string& value) {
  if (pair.size() < 3) return false;
  const auto separator = pair.find(kSeparator);
  if (separator == std::string::npos) return false;
  key = pair.substr(0, separator);
  value = pair.substr(separator + std::strlen(kSeparator));
  return true;
}

InternalErrorPacket SorrelFileManager::getLastError() const {
  std::lock_guard lock(m_errorMutex);
  return m_lastError;
}

void SorrelFileManager::remember(const InternalErrorPacket& error) {
  std::lock_guard lock(m_errorMutex);
  m_lastError = error;
}
