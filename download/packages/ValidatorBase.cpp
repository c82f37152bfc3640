#include "download/packages/ValidatorBase.h"

#include <vector>

#include "download/packages/LoggerBridge.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

namespace {

constexpr const char* kComponent = "Validator";

/// A C integer from the text's leading characters, as an unsigned 32-bit number.
unsigned readNumber(const std::string& text) {
  return static_cast<unsigned>(StringUtils::UTF8ToLong(text));
}

}  // namespace

ValidatorBase::ValidatorBase(ValidatorType type, std::string algorithm)
    : m_validatorType(type), m_algorithm(std::move(algorithm)) {}

ValidatorBase::~ValidatorBase() = default;

bool ValidatorBase::initialize(const std::string& validationXmlPath) {
  const XmlReader info = XmlReader::fromFile(validationXmlPath);
  if (!info) {
    pdmLog().warn(kComponent, "Signature file could not be initialized");
    return false;
  }
  const auto segmentSize = info.find("//validationInfo/segmentSize");
  if (!segmentSize) {
    pdmLog().warn(kComponent, "Segment size not specified");
    return false;
  }
  m_segmentSize = readNumber(*segmentSize);
  if (m_segmentSize == 0) {
    pdmLog().warn(kComponent, "Invalid segment size (%s) specified", segmentSize->c_str());
    return false;
  }
  const auto lastSegmentSize = info.find("//validationInfo/lastSegmentSize");
  if (!lastSegmentSize) {
    pdmLog().warn(kComponent, "Last segment size not specified");
    return false;
  }
  m_lastSegmentSize = readNumber(*lastSegmentSize);
  if (m_lastSegmentSize == 0) {
    pdmLog().warn(kComponent, "Invalid Last segment size (%s) specified", lastSegmentSize->c_str());
    return false;
  }
  if (m_lastSegmentSize > m_segmentSize) {
    pdmLog().warn(kComponent, "Last segment size is more than segment size");
    return false;
  }
  const auto segmentCount = info.find("//validationInfo/segmentCount");
  if (!segmentCount) {
    pdmLog().warn(kComponent, "Segment count not specified");
    return false;
  }
  const unsigned count = readNumber(*segmentCount);
  if (count == 0) {
    pdmLog().warn(kComponent, "Segment count is invalid");
    return false;
  }
  const std::vector<XmlNode> segments = info.nodes("//validationInfo/segments/segment");
  if (segments.empty() || segments.size() != count) {
    pdmLog().warn(kComponent, "Segment count mismatch in the validation information");
    return false;
  }
  m_segmentSignatures.clear();
  for (const XmlNode& segment : segments) {
    const auto number = segment.find("@segmentNumber");
    if (!number) continue;
    const unsigned segmentNumber = readNumber(*number);
    if (segmentNumber == 0) continue;
    m_segmentSignatures[segmentNumber - 1] = segment.text();
  }
  return true;
}

std::uint64_t ValidatorBase::getFileSize() {
  return m_lastSegmentSize + (static_cast<std::uint64_t>(m_segmentSignatures.size()) - 1) * m_segmentSize;
}

unsigned ValidatorBase::getSegmentSize() {
  return m_segmentSize;
}

bool ValidatorBase::isSegmentValid(unsigned char* data, unsigned length, unsigned segmentIndex) {
  const auto stored = m_segmentSignatures.find(segmentIndex);
  if (stored == m_segmentSignatures.end()) {
    pdmLog().warn(kComponent, "Segment ID not found in stored segment signatures");
    return false;
  }
  std::string signature;
  if (!getSignatureStringOfData(data, length, signature)) {
    pdmLog().warn(kComponent, "Unable to get signature string of data");
    return false;
  }
  if (signature != stored->second) {
    pdmLog().warn(kComponent, "Input data signature did not match available signature");
    return false;
  }
  return true;
}

bool ValidatorBase::isAssetValid(const std::string& path) {
  std::uint64_t size = 0;
  if (!TamselUtils::FileUtils::PathExists(path) || m_segmentSize == 0 ||
      !TamselUtils::FileUtils::GetFileSize(path, size) || size != getFileSize()) {
    return false;
  }
  if (!openDataFile(path)) {
    pdmLog().warn(kComponent, "Data file could not be opened at path %s", path.c_str());
    return false;
  }
  std::vector<unsigned char> buffer(m_segmentSize);
  bool valid = true;
  unsigned read = 0;
  for (unsigned index = 0; valid && readNextSegment(buffer.data(), m_segmentSize, &read); ++index) {
    valid = isSegmentValid(buffer.data(), read, index);
  }
  closeDataFile();
  return valid;
}

bool ValidatorBase::getHashValueInHex(unsigned char* bytes, unsigned count, char* text, unsigned textSize) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (textSize < 2 * count + 1) return false;
  for (unsigned i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[2 * count] = '\0';
  return true;
}

bool ValidatorBase::createSignatureFile(const std::string& dataPath, const std::string& outputPath,
                                        unsigned segmentSize) {
  if (!openDataFile(dataPath)) {
    pdmLog().warn(kComponent, "Data file could not be opened at path %s", dataPath.c_str());
    return false;
  }
  if (segmentSize == 0) {
    closeDataFile();
    return false;
  }
  m_segmentSize = segmentSize;
  m_lastSegmentSize = 0;
  m_segmentSignatures.clear();
  std::vector<unsigned char> buffer(segmentSize);
  bool digested = true;
  unsigned read = 0;
  for (unsigned index = 0; readNextSegment(buffer.data(), segmentSize, &read); ++index) {
    m_lastSegmentSize = read;
    std::string signature;
    if (getSignatureStringOfData(buffer.data(), read, signature)) {
      m_segmentSignatures[index] = signature;
    } else {
      digested = false;
    }
  }
  const bool written = digested && outputToXML(outputPath);
  closeDataFile();
  return written;
}

bool ValidatorBase::outputToXML(const std::string& outputPath) {
  XmlBuilder segments("segments");
  for (const auto& [index, signature] : m_segmentSignatures) {
    segments.add(XmlBuilder("segment", signature).attribute("segmentNumber", std::to_string(index + 1)));
  }
  const std::string xml = XmlBuilder("validationInfo")
                              .add("segmentSize", std::to_string(m_segmentSize))
                              .add("version", "1.0")
                              .add("algorithm", m_algorithm)
                              .add("segmentCount", std::to_string(m_segmentSignatures.size()))
                              .add("lastSegmentSize", std::to_string(m_lastSegmentSize))
                              .add(segments)
                              .pretty();
  return TamselUtils::FileUtils::CreateFileWithContentAtPath(outputPath, xml);
}

bool ValidatorBase::openDataFile(const std::string& path) {
  m_dataFile.reset(std::fopen(path.c_str(), "rbe"));
  return m_dataFile != nullptr;
}

bool ValidatorBase::readNextSegment(unsigned char* buffer, unsigned size, unsigned* read) {
  *read = 0;
  if (!m_dataFile) return false;
  *read = static_cast<unsigned>(std::fread(buffer, 1, size, m_dataFile.get()));
  return *read > 0;
}

bool ValidatorBase::closeDataFile() {
  if (!m_dataFile) return false;
  return std::fclose(m_dataFile.release()) == 0;
}

}  // namespace norvu::PackageDownloadManager
