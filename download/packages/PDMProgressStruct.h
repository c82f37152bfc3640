#pragma once

#include <cstdint>

namespace norvu::PackageDownloadManager {

/// The manager's state word. Single bits, tested as masks.
enum PDMManagerState : std::uint32_t {
  PDM_PAUSED = 1,
  PDM_ERROR_RESUMABLE = 2,
  PDM_ERROR_FATAL = 4,
  PDM_IDLE = 8,
  PDM_RUNNING = 16,
  PDM_COMPLETE = 32,
  /// Type 3: complete, and the overlapped extraction failed.
  PDM_COMPLETE_EXTRACTION_FAILED = 64,
  /// Type 3: complete, and the overlapped extraction did not fail.
  PDM_COMPLETE_EXTRACTED = 128,
};

/// Any of these ends the manager thread.
inline constexpr std::uint32_t kPDMEndMask = PDM_ERROR_FATAL | PDM_IDLE | PDM_COMPLETE;
/// Any of these holds the next state back.
inline constexpr std::uint32_t kPDMHoldMask = PDM_PAUSED | PDM_ERROR_RESUMABLE;

/// Polled by the client.
struct PDMProgressStruct {
  /// 0-100, never falling; -1 before the first report.
  std::int32_t percentage = -1;
  /// The asset's size once the manifest has been read.
  std::uint64_t totalSize = 0;
  std::uint32_t state = PDM_IDLE;
  /// Bytes written so far by the overlapped extraction.
  std::uint64_t extractedSize = 0;
};

}  // namespace norvu::PackageDownloadManager
