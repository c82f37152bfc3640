#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "download/engine/ErrorStruct.h"
#include "download/engine/InternalErrorPacket.h"

/// Decides what the engine does about a failure: counts the packets per class (and validation failures per
/// segment), fills the reported error and answers the recovery action. Its owner serialises the calls.
class RuskErrorHandler {
public:
  RuskErrorHandler();

  ErrorAction processErrorPacket(const InternalErrorPacket& packet);
  void getLastErrorPacket(ErrorStruct& out) const { out = m_lastError; }
  /// Fills `out` from a file-system code; `path` ends the message where the code names one.
  void getErrorPktFromPlatformErrorCodes(std::uint64_t code, ErrorStruct& out, const std::string& path) const;

  /// Forgets every retry count (the segment counts stay).
  void resetErrorStates();
  /// Forgets the counts of the intermittent classes, so that their limits count failures in a row.
  void resetIntermitentErrors();

  /// The classes after which a failed job is not queued again.
  static bool IsErrorCategoryFatal(InternalErrorTypes type);
  /// 10020 when `path` lacks room for `size` more bytes, else 10030.
  static std::uint64_t mapMacExceptionIntoFileHandleHarlErrorCodes(const std::string& path, const std::string& what,
                                                                   std::uint64_t size);

  /// The file-system codes that the file layer reports.
  static constexpr std::uint64_t kNotEnoughSpace = 10020;
  static constexpr std::uint64_t kOtherFileFailure = 10030;

private:
  /// The back-off in seconds: 10 to 14 the first time in a row, 30 to 39 after that.
  std::uint64_t backoffSeconds(std::uint64_t before) const;

  std::vector<InternalErrorTypes> m_intermittentTypes;
  ErrorStruct m_lastError;
  std::map<InternalErrorTypes, std::uint64_t> m_retryCounters;
  std::map<std::uint64_t, std::uint64_t> m_segmentCounters;
};
