#pragma once

#include <atomic>
#include <string>

#include "os/Descriptor.h"
#include "platform/logging/LogLevel.h"

// PENDING: file-logging core. The store's log target until the shared file target (rotation, masking, level
// markers, the common line format) is in the platform layer; then the store registers one of those instead.

/// Appends whole lines to one file of the user's logs folder. Its caller serialises the writes.
class StoreLogFile {
public:
  /// A file in the default log folder, created readable and writable for everyone when missing.
  explicit StoreLogFile(const std::string& fileName);

  const std::string& path() const { return m_path; }
  int getLogLevel() const { return m_level; }
  void setLogLevel(int level) { m_level = level; }

  /// The fields are joined with " | " after a time stamp and the level; one write, so a line is never split.
  bool writeLine(tamsel::Log_Level level, const char* const (&fields)[6], const char* text);

private:
  std::string m_path;
  os::Descriptor m_file;
  std::atomic<int> m_level = tamsel::INFO;
};

/// The folder of the product's log files, made when missing: "Library/Logs/Starloom/Orrin" in the home folder.
std::string storeLogFolder();
