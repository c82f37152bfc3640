#include "download/engine/RuskErrorHandler.h"

#include <algorithm>
#include <array>
#include <random>

#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"

namespace {

/// How one class of packet is reported and retried.
struct Rule {
  InternalErrorTypes type;
  ErrorTypes errorType;
  ErrorAction action;     // within the limit
  std::uint64_t retries;  // 0: no limit applies
  bool resetAtLimit;      // the count starts again once the limit is passed
  bool resumable;
  const char* overshootName;  // for the log line at the limit
};

constexpr std::array kRules{
    Rule{ERROR_NONE, 0, ErrorActions::NO_ERROR, 0, false, true, nullptr},
    Rule{ERROR_PERMISSION_DENIED, -20, ErrorActions::PAUSE_AND_REPORT, 0, false, true, nullptr},
    Rule{ERROR_DISK_FULL, -30, ErrorActions::PAUSE_AND_REPORT, 0, false, true, nullptr},
    Rule{ERROR_UNSPECIFIED_FATAL, -40, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_FATAL, -40, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_REDIRECTION_LOOP, -40, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_UNKNOWN, -40, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_NOT_FOUND, -4, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_SERVER_UNREACHABLE, -50, ErrorActions::RETRY_NOW, 12, false, true, "ERROR_HTTP_SERVER_UNREACHABLE"},
    Rule{ERROR_HTTP_CONNECTION_ERR, -45, ErrorActions::RETRY_NOW, 12, true, true, "ERROR_HTTP_CONNECTION_ERR"},
    Rule{http_timeout_error, -45, ErrorActions::RETRY_NOW, 12, true, true, "http_timeout_error"},
    Rule{ERROR_HTTP_AUTH_FAILED, -7, ErrorActions::FATAL, 0, false, false, nullptr},
    Rule{ERROR_HTTP_PROXY_AUTH_REQUIRED, -8, ErrorActions::PAUSE_AND_REPORT, 0, false, true, nullptr},
    Rule{ERROR_HTTP_INTERMITTENT, -40, ErrorActions::RETRY_NOW, 12, true, true, "ERROR_HTTP_INTERMITTENT"},
    Rule{ERROR_HTTP_PARSE_FAILURE, -40, ErrorActions::RETRY_NOW, 12, true, true, "ERROR_HTTP_INTERMITTENT"},
    Rule{http_backoff_error, -40, ErrorActions::RETRY_AFTER_WAIT, 2, true, true, "http_backoff_error"},
    Rule{ERROR_DEAD_CONNECTIONS, -45, ErrorActions::PAUSE_AND_REPORT, 0, false, true, nullptr},
};
/// Any class without a rule (19 and beyond included).
constexpr Rule kUnknownClass{ERROR_UNSPECIFIED_FATAL, -40, ErrorActions::FATAL, 0, false, false, nullptr};

constexpr std::uint64_t kSegmentRetries = 10;

}  // namespace

RuskErrorHandler::RuskErrorHandler()
    : m_intermittentTypes{http_timeout_error, ERROR_HTTP_PARSE_FAILURE, ERROR_HTTP_INTERMITTENT,
                          ERROR_HTTP_CONNECTION_ERR} {}

ErrorAction RuskErrorHandler::processErrorPacket(const InternalErrorPacket& packet) {
  m_lastError.extendedErrorCode = packet.platformCode;
  m_lastError.errorMessage = packet.message;
  m_lastError.isResumable = true;
  m_lastError.recoveryAction = ErrorActions::PAUSE_AND_REPORT;
  std::uint64_t& count = m_retryCounters[packet.type];
  const std::uint64_t before = count++;
  const std::uint64_t n = count;

  ErrorAction action = ErrorActions::PAUSE_AND_REPORT;
  if (packet.type == ERROR_FILE_SYSTEM) {
    ErrorStruct file;
    getErrorPktFromPlatformErrorCodes(packet.platformCode, file, "");
    m_lastError.errorType = file.errorType;
    m_lastError.errorMessage = file.errorMessage;
    m_lastError.isResumable = file.isResumable;
  } else if (packet.type == ERROR_SEGMENT_VALIDATION_FAILURE) {
    m_lastError.errorType = -60;
    std::uint64_t& failures = m_segmentCounters[packet.segmentNumber];
    if (++failures <= kSegmentRetries) {
      action = ErrorActions::RETRY_NOW;
    } else {
      ruskLog()->info("Retry count overshoot for ERROR_SEGMENT_VALIDATION_FAILURE - %llu",
                      static_cast<unsigned long long>(failures));
      failures = 0;
      action = ErrorActions::FATAL;
    }
  } else {
    const auto found =
        std::find_if(kRules.begin(), kRules.end(), [&](const Rule& rule) { return rule.type == packet.type; });
    const Rule& rule = found == kRules.end() ? kUnknownClass : *found;
    m_lastError.errorType = rule.errorType;
    m_lastError.isResumable = rule.resumable;
    if (rule.type == ERROR_HTTP_AUTH_FAILED) ruskLog()->info("Setting Fatal error for status code 401");
    if (rule.retries == 0 || n <= rule.retries) {
      action = rule.action;
      if (rule.type == http_backoff_error) {
        m_lastError.retryAfterSeconds = std::max(backoffSeconds(before), packet.retryAfterSeconds);
        ruskLog()->info("Retrying in http_backoff_error. Retry Count- %llu, Retry Val- %llu",
                        static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(m_lastError.retryAfterSeconds));
      }
    } else {
      ruskLog()->info("Retry count overshoot for %s - %llu", rule.overshootName, static_cast<unsigned long long>(n));
      if (rule.resetAtLimit) count = 0;
      action = ErrorActions::PAUSE_AND_REPORT;
    }
  }
  m_lastError.recoveryAction = action;
  return action;
}

std::uint64_t RuskErrorHandler::backoffSeconds(std::uint64_t before) const {
  std::minstd_rand random(static_cast<std::uint32_t>(os::Clock::unixSeconds()));
  return before == 0 ? random() % 5 + 10 : random() % 10 + 30;
}

void RuskErrorHandler::getErrorPktFromPlatformErrorCodes(std::uint64_t code, ErrorStruct& out,
                                                         const std::string& path) const {
  out.extendedErrorCode = code;
  out.recoveryAction = ErrorActions::PAUSE_AND_REPORT;
  out.isResumable = true;
  if (code == 13 || code == 513) {
    out.errorType = -20;
    out.errorMessage = "Access is denied to read or write the file (or directory) at the given location: " + path;
  } else if (code == 514) {
    out.errorType = -80;
    out.errorMessage =
        "The path used is invalid or unavailable and hence operation is not permitted at this path:" + path;
  } else if (code == kNotEnoughSpace) {
    out.errorType = -30;
    out.errorMessage = "The disk is full to create file at:" + path;
  } else {
    out.errorType = -70;
    out.errorMessage = "There is some error in handling the file system.";
    out.isResumable = false;
  }
}

void RuskErrorHandler::resetErrorStates() {
  m_retryCounters.clear();
}

void RuskErrorHandler::resetIntermitentErrors() {
  for (const InternalErrorTypes type : m_intermittentTypes) {
    if (const auto found = m_retryCounters.find(type); found != m_retryCounters.end()) {
      ruskLog()->debug("resetting intermitent error %d from to %llu to 0", type,
                       static_cast<unsigned long long>(found->second));
      m_retryCounters.erase(found);
    }
  }
}

bool RuskErrorHandler::IsErrorCategoryFatal(InternalErrorTypes type) {
  return type == ERROR_UNSPECIFIED_FATAL || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
         type == ERROR_HTTP_AUTH_FAILED;
}

std::uint64_t RuskErrorHandler::mapMacExceptionIntoFileHandleHarlErrorCodes(const std::string& path, const std::string&,
                                                                            std::uint64_t size) {
  std::uint64_t error = 0;
  if (!ruskUtilities::utilHaveEnoughSpace(path, size, error)) return kNotEnoughSpace;
  ruskLog()->info("some exception has come");
  return kOtherFileFailure;
}
