#pragma once

#include <cstdint>

/// A callback through which the engine reports while it works. It runs on an engine thread under the download's
/// intercept lock: it must return promptly, and must neither register intercepts nor change the download's state.
class IRuskIntercept {
public:
  enum InterceptType : std::uint32_t {
    REMOTE_FILE_INFO = 1,
    SEGMENT_DOWNLOADED = 2,
    SEGMENT_WRITTEN = 3,
    DOWNLOAD_COMPLETED = 4,
    DOWNLOAD_STARTED = 6,
    DOWNLOAD_ERROR = 7,
    DOWNLOAD_PROGRESS = 8,
    ENGINE_COUNTERS = 9,
    THREAD_COUNTERS = 10,
    ANALYZER_DATA = 11,
  };

  /// Answered to stop the engine from calling further intercepts registered for the same event.
  static constexpr int kStopDispatch = -5;

  virtual ~IRuskIntercept() = default;
  /// 0 accepts; for types 2 and 3 any other value rejects the segment. `data` is valid during the call only.
  virtual int execute(InterceptType type, const void* data, unsigned int size) = 0;
};

using InterceptType = IRuskIntercept::InterceptType;

/// The record of intercepts 2 and 3.
struct RuskSegmentRecord {
  std::uint64_t size;
  std::uint64_t index;
  const unsigned char* bytes;
};
static_assert(sizeof(RuskSegmentRecord) == 24);

/// The record of intercept 9.
struct RuskEngineCounters {
  std::uint32_t pendingSerializationJobs;
  std::uint32_t activeDownloaderThreads;
  std::uint32_t pendingDownloadJobs;
};
static_assert(sizeof(RuskEngineCounters) == 12);

/// The record of intercept 10.
struct RuskThreadCounters {
  std::uint32_t threadIndex;
  std::uint32_t workerState;
  std::uint64_t bytesSerialized;
};
static_assert(sizeof(RuskThreadCounters) == 16);
