#pragma once

#include <cstdint>

/// What every operation of the store's database layer answers; 0 is success.
enum KiptoStatus : std::uint32_t {
  kKiptoSuccess = 0,
  kKiptoErrNotInitialized = 1,
  kKiptoErrNoMemory = 3,
  kKiptoErrIO = 4,
  kKiptoErrConstraint = 6,
  kKiptoErrNotFound = 8,
  kKiptoErrInvalidArgs = 10,
  kKiptoErrAuth = 11,
  kKiptoErrGeneric = 12,
  kKiptoErrBusy = 14,
  kKiptoErrNoFile = 17,
  kKiptoErrCorrupt = 18,
  kKiptoErrTransaction = 19,
};

/// The status of an SQLite result code.
KiptoStatus kiptoErrSqliteErrMap(int sqliteResult);

/// Whether a failure says nothing about the file itself (it is busy, the disk failed or is full, memory ran out), so
/// that the file must be kept: replacing it would lose records that are sound.
bool kiptoFailureKeepsFile(KiptoStatus status);
