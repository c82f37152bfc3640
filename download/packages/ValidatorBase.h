#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace norvu::PackageDownloadManager {

enum ValidatorType : int { VALIDATOR_MD5 = 1 };

/// The segment digests of one asset, read from its validation data, and the checks against them. `isSegmentValid`
/// only reads digests that do not change after `initialize`, so the engine's threads may call it at any time; the
/// rest runs on one thread.
class ValidatorBase {
public:
  ValidatorBase(ValidatorType type, std::string algorithm);
  virtual ~ValidatorBase();
  ValidatorBase(const ValidatorBase&) = delete;
  ValidatorBase& operator=(const ValidatorBase&) = delete;

  /// Digests the file at `dataPath` in segments of `segmentSize` bytes and writes its validation data.
  virtual bool createSignatureFile(const std::string& dataPath, const std::string& outputPath, unsigned segmentSize);
  /// Reads validation data; true when it is complete and consistent.
  virtual bool initialize(const std::string& validationXmlPath);
  virtual bool isSegmentValid(unsigned char* data, unsigned length, unsigned segmentIndex);
  virtual bool getSignatureStringOfData(unsigned char* data, unsigned length, std::string& signature) = 0;
  /// The size the whole data must have.
  virtual std::uint64_t getFileSize();
  virtual unsigned getSegmentSize();
  /// The file has the expected size and every segment matches.
  virtual bool isAssetValid(const std::string& path);
  virtual bool getSignatureOfData(const unsigned char* data, unsigned length, unsigned char* digest,
                                  unsigned long* digestLength) = 0;
  /// Lower-case hexadecimal and a NUL; false, writing nothing, when `textSize` is short.
  virtual bool getHashValueInHex(unsigned char* bytes, unsigned count, char* text, unsigned textSize);
  virtual bool outputToXML(const std::string& outputPath);

  bool openDataFile(const std::string& path);
  /// True when at least one byte was read.
  bool readNextSegment(unsigned char* buffer, unsigned size, unsigned* read);
  bool closeDataFile();

  ValidatorType getValidatorType() const { return m_validatorType; }
  const std::string& getAlgorithm() const { return m_algorithm; }

protected:
  unsigned m_segmentSize = 0;
  unsigned m_lastSegmentSize = 0;
  ValidatorType m_validatorType;
  std::map<unsigned, std::string> m_segmentSignatures;
  std::string m_algorithm;

private:
  struct FileCloser {
    void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }  // opened for reading
  };
  std::unique_ptr<std::FILE, FileCloser> m_dataFile;
};

}  // namespace norvu::PackageDownloadManager
