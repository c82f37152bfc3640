#pragma once

#include <cstdint>

/// The state word of a download; the manager's and the snapshot's are the same.
using RuskDownloadState = std::uint32_t;

namespace RuskDownloadStates {
inline constexpr RuskDownloadState PAUSE_REQUESTED = 0;
inline constexpr RuskDownloadState PAUSED = 1;
inline constexpr RuskDownloadState STOPPING = 2;
inline constexpr RuskDownloadState STOPPED = 3;
inline constexpr RuskDownloadState DOWNLOADING = 4;
/// The file has its final name.
inline constexpr RuskDownloadState COMPLETED = 5;
/// All data arrived but renaming or unzipping the temporary file failed.
inline constexpr RuskDownloadState COMPLETION_FAILED = 6;
inline constexpr RuskDownloadState FAILED = 7;
}  // namespace RuskDownloadStates

/// A progress snapshot.
struct RuskProgressStruct {
  /// Bytes of the output written and accounted; a segment counts when its last piece is written.
  std::uint64_t bytesDownloaded = 0;
  RuskDownloadState downloadState = RuskDownloadStates::STOPPED;
};
