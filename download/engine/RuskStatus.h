#pragma once

/// The answers of the library functions and of the handle's operations.
enum rusk_status : int {
  RUSK_SUCCESS = 0,
  /// Pause while not downloading, progress before initialisation, cancel of a stopped download.
  RUSK_NOTHING_TO_DO = 10,
  /// Preferences and cookies change only while paused or stopped.
  RUSK_REFUSED_WHILE_DOWNLOADING = 20,
  RUSK_ALREADY_EXISTS = 30,
  RUSK_CREATION_FAILED = -1,
  RUSK_OPERATION_FAILED = -2,
  RUSK_INVALID_PARAMETER = -3,
  RUSK_NOT_INITIALIZED = -4,
  RUSK_WRONG_STATE = -5,
  /// Resume refused because the file changed on the server.
  RUSK_FILE_CHANGED = -999,
};
