#pragma once

#include <cstdint>

namespace norvu::Hearthcore {

/// Where the launcher side of an update stands.
enum RunnelCommunicationState : int {
  RUNNEL_LAUNCH_STATE = 0,
  FALLBACK_RUNNEL_LAUNCH_STATE = 1,
  CHECK_ACK_STATE = 2,
  PROGRESS_FETCHING_STATE = 3,
  WAIT_FOR_QUIT_STATE = 4,
  CANCEL_STATE = 5,
  QUIT_STATE = 6,
  RUNNEL_SERVICE_NO_RESPONSE = 7,
  SERVICE_LAUNCHED_STATE = 8,
  RUNNEL_ERROR_STATE = 9,
};

/// What the communication thread does.
enum RunnelThreadState : int {
  THREAD_STOPPED = 0,
  THREAD_IN_ERROR = 1,
  THREAD_RUNNING = 2,
  THREAD_WAITING_FOR_SERVICE = 3,
};

enum RunnelCommunicationErrorType : int {
  RUNNEL_CONTAINER_ERROR = 0,  // found by this library
  RUNNEL_PROCESS_ERROR = 1,    // reported by the launcher
};

/// The library's own error codes; the launcher's are its own.
enum RunnelContainerErrorCode : std::int32_t {
  RUNNEL_ERROR_NONE = 1000,
  RUNNEL_ERROR_IPC = 1001,
  RUNNEL_ERROR_FATAL = 1002,
  RUNNEL_ERROR_LAUNCH_FAILED = 1003,
  RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED = 1004,
};

/// One error of an update, and whether the user may retry it.
struct RunnelCommunicationErrorStruct {
  RunnelCommunicationErrorStruct() = default;
  RunnelCommunicationErrorStruct(RunnelCommunicationErrorType type, std::int32_t code, bool recoverable)
      : errorType(type), errorCode(code), isRecoverable(recoverable) {}

  /// {container, none, recoverable}.
  void resetErrorStruct() { *this = {}; }

  RunnelCommunicationErrorType errorType = RUNNEL_CONTAINER_ERROR;
  std::int32_t errorCode = RUNNEL_ERROR_NONE;
  bool isRecoverable = true;
};

}  // namespace norvu::Hearthcore
