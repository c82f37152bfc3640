#include "download/engine/RuskErrorHandler.h"
#include "tests/support/RootTest.h"

namespace {

InternalErrorPacket packet(InternalErrorTypes type, std::uint64_t code = 0, std::uint64_t segment = 0) {
  InternalErrorPacket error;
  error.type = type;
  error.platformCode = code;
  error.segmentNumber = segment;
  return error;
}

class RuskErrorHandlerTest : public RootTest {
protected:
  ErrorStruct last() const {
    ErrorStruct error;
    handler.getLastErrorPacket(error);
    return error;
  }

  RuskErrorHandler handler;
};

TEST_F(RuskErrorHandlerTest, EachClassGivesItsReportedTypeAndAction) {
  struct Case {
    InternalErrorTypes type;
    ErrorTypes errorType;
    ErrorAction action;
    bool resumable;
  };
  for (const Case& c :
       {Case{ERROR_NONE, 0, 7, true}, Case{ERROR_PERMISSION_DENIED, -20, 0, true}, Case{ERROR_DISK_FULL, -30, 0, true},
        Case{ERROR_HTTP_FATAL, -40, 2, false}, Case{ERROR_HTTP_NOT_FOUND, -4, 2, false},
        Case{ERROR_HTTP_AUTH_FAILED, -7, 2, false}, Case{ERROR_HTTP_PROXY_AUTH_REQUIRED, -8, 0, true},
        Case{ERROR_HTTP_CONNECTION_ERR, -45, 1, true}, Case{http_timeout_error, -45, 1, true},
        Case{ERROR_HTTP_INTERMITTENT, -40, 1, true}, Case{ERROR_DEAD_CONNECTIONS, -45, 0, true},
        Case{ERROR_NOT_INITIALISED, -40, 2, false}, Case{ERROR_SEGMENT_VALIDATION_FAILURE, -60, 1, true}}) {
    SCOPED_TRACE(c.type);
    RuskErrorHandler fresh;
    EXPECT_EQ(fresh.processErrorPacket(packet(c.type, 503)), c.action);
    ErrorStruct error;
    fresh.getLastErrorPacket(error);
    EXPECT_EQ(error.errorType, c.errorType);
    EXPECT_EQ(error.recoveryAction, c.action);
    EXPECT_EQ(error.isResumable, c.resumable);
    EXPECT_EQ(error.extendedErrorCode, 503u);
  }
}

TEST_F(RuskErrorHandlerTest, ConnectionErrorsStartCountingAgainAtTheirLimitButUnreachableOnesStayPaused) {
  for (int i = 0; i < 12; ++i) EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_CONNECTION_ERR)), 1);
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_CONNECTION_ERR)), 0);
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_CONNECTION_ERR)), 1);

  for (int i = 0; i < 12; ++i) EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_SERVER_UNREACHABLE)), 1);
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_SERVER_UNREACHABLE)), 0);
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_SERVER_UNREACHABLE)), 0);
  handler.resetIntermitentErrors();
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_SERVER_UNREACHABLE)), 0);
  handler.resetErrorStates();
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_HTTP_SERVER_UNREACHABLE)), 1);
}

TEST_F(RuskErrorHandlerTest, ReceivedBytesResetOnlyTheIntermittentCounts) {
  for (int i = 0; i < 12; ++i) handler.processErrorPacket(packet(http_timeout_error));
  handler.resetIntermitentErrors();
  EXPECT_EQ(handler.processErrorPacket(packet(http_timeout_error)), 1);

  handler.processErrorPacket(packet(http_backoff_error));
  handler.processErrorPacket(packet(http_backoff_error));
  handler.resetIntermitentErrors();
  EXPECT_EQ(handler.processErrorPacket(packet(http_backoff_error)), 0);
}

TEST_F(RuskErrorHandlerTest, BackOffWaitsLongerTheSecondTimeAndPausesTheThird) {
  EXPECT_EQ(handler.processErrorPacket(packet(http_backoff_error, 503)), 5);
  EXPECT_GE(last().retryAfterSeconds, 10u);
  EXPECT_LE(last().retryAfterSeconds, 14u);
  EXPECT_EQ(handler.processErrorPacket(packet(http_backoff_error, 503)), 5);
  EXPECT_GE(last().retryAfterSeconds, 30u);
  EXPECT_LE(last().retryAfterSeconds, 39u);
  EXPECT_EQ(handler.processErrorPacket(packet(http_backoff_error, 503)), 0);

  InternalErrorPacket asked = packet(http_backoff_error, 503);
  asked.retryAfterSeconds = 55;
  EXPECT_EQ(handler.processErrorPacket(asked), 5);
  EXPECT_EQ(last().retryAfterSeconds, 55u);
}

TEST_F(RuskErrorHandlerTest, ValidationFailuresCountPerSegment) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(handler.processErrorPacket(packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 3)), 1);
    EXPECT_EQ(handler.processErrorPacket(packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 4)), 1);
  }
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 3)), 2);
  EXPECT_TRUE(last().isResumable);
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 3)), 1);
}

TEST_F(RuskErrorHandlerTest, FileSystemCodesNameTheirCause) {
  struct Case {
    std::uint64_t code;
    ErrorTypes errorType;
    std::string message;
    bool resumable;
  };
  for (const Case& c :
       {Case{13, -20, "Access is denied to read or write the file (or directory) at the given location: /x", true},
        Case{514, -80, "The path used is invalid or unavailable and hence operation is not permitted at this path:/x",
             true},
        Case{10020, -30, "The disk is full to create file at:/x", true},
        Case{5, -70, "There is some error in handling the file system.", false}}) {
    ErrorStruct error;
    handler.getErrorPktFromPlatformErrorCodes(c.code, error, "/x");
    EXPECT_EQ(error.errorType, c.errorType);
    EXPECT_EQ(error.errorMessage, c.message);
    EXPECT_EQ(error.isResumable, c.resumable);
  }
  EXPECT_EQ(handler.processErrorPacket(packet(ERROR_FILE_SYSTEM, 10020)), 0);
  EXPECT_EQ(last().errorType, -30);
  EXPECT_EQ(last().errorMessage, "The disk is full to create file at:");
}

}  // namespace
