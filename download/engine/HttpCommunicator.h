#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/engine/HTTPHeader.h"
#include "download/engine/InternalErrorPacket.h"
#include "os/Clock.h"
#include "os/HttpStream.h"
#include "platform/threads/NativeCriticalSection.h"

class RuskGlobalSessionsContainer;

/// One proxy NTLM exchange, with the read that follows it, at a time in the whole process.
TamselUtils::NativeCriticalSection& ntlmCriticalSection();

/// Conversions between the platform's strings and ours, which are both UTF-8 here: copies.
std::string getPlatformString(const std::string& text);
std::string getNativeString(const std::string& text);
/// For a look at a header dictionary while debugging: writes the key on a line of stderr.
void printKeys(const std::string& key, const std::string& value, void* context);
class RuskPreference;

/// The result of a read.
enum RuskHttpReadResult : std::uint32_t {
  HTTP_READ_FAILED = 0,
  HTTP_MORE_DATA_AVAILABLE = 1,
  HTTP_READ_COMPLETE = 2,
  HTTP_NOT_INITIALISED = 3,
};

/// One request stream of the download engine at a time: HEAD for the size, headers and cookies, a ranged GET for a
/// segment, an unranged GET for a whole-file stream, and the two-byte probe for range support. Every failure is
/// written into the current error packet, which the caller hands to the error handler.
///
/// One thread drives it. `cancelCurrentDownload` alone may come from another thread: it wakes a waiting read and
/// frees nothing that the reader uses; the driving thread closes the stream on its next request.
class HttpCommunicator {
public:
  enum AUTHFAIL { AUTHFAIL_RESENT = 0, AUTHFAIL_NONE = 1, AUTHFAIL_ERROR = 2 };

  HttpCommunicator(RuskGlobalSessionsContainer* sessions, RuskPreference* preferences);
  ~HttpCommunicator();
  HttpCommunicator(const HttpCommunicator&) = delete;
  HttpCommunicator& operator=(const HttpCommunicator&) = delete;

  bool init(RuskGlobalSessionsContainer* sessions, RuskPreference* preferences);
  std::string getUrlNativeString(const std::string& server, const std::string& path, bool includePort) const;
  /// The same URL; strings are UTF-8 here, so the two forms are one.
  std::string getUrlNSString(const std::string& server, const std::string& path, bool includePort) const {
    return getUrlNativeString(server, path, includePort);
  }
  /// The download's own URL.
  std::string getUrl() const { return getUrlNativeString("", "", true); }

  bool getRemoteFileSize(std::uint64_t& size) { return getRemoteFileSize(size, os::Clock::kNever); }
  /// The same, giving up at `until` when that comes before the request's own time-out.
  bool getRemoteFileSize(std::uint64_t& size, os::Clock::TimePoint until);
  bool createAndSendRequest(const std::string& path);
  bool setCookieFromURL(const std::string& server, const std::string& path);
  /// The header's value in the last response; empty when it is absent. Always succeeds: a caller that needs an
  /// answer checks the current error packet for an error status first.
  bool getResponseHeader(const std::string& name, std::string& value) const;
  static HTTPHeader getRangeHeader(std::uint64_t from, std::uint64_t to);

  /// A GET for bytes `from` to `to`. Only 206 for exactly that range, or 200 when that range is the whole file,
  /// counts as an answer; anything else, or an answer that ends early, fails the read as a dropped connection.
  bool initHttpDownload(std::uint64_t from, std::uint64_t to);
  /// The size of the whole file as the server gave it before the ranges were asked; 0 while it is not known. A range
  /// answered from a file of another size is refused as a change of the file.
  void expectFileSize(std::uint64_t total) { m_expectedTotal = total; }
  bool initIndefiniteHttpDownload();
  /// Up to `size` bytes of the body into `buffer`.
  RuskHttpReadResult downloadRemainingData(unsigned char* buffer, std::size_t& bytesRead, bool flag, std::size_t size);
  RuskHttpReadResult downloadRemainingDataWithSize(unsigned char* buffer, std::size_t& bytesRead, bool flag,
                                                   std::size_t size, std::size_t);
  bool checkByteRangeAcceptanceByServer(std::uint64_t fileSize, bool forceHead);

  InternalErrorPacket getCurrentError() const { return m_currentError; }
  /// "name=value;" for each cookie that a request to the download's URL sends.
  std::string getCookies() const;
  /// Any thread. Waits until a read in progress has seen the cancel.
  bool cancelCurrentDownload();
  /// Ends the read in progress, or the next one, at once, without waiting for it. Any thread.
  void interruptCurrentDownload();
  /// Whether the present request was cancelled or interrupted. Any thread.
  bool cancelled() const { return m_cancelled; }
  bool getCurrentHTTPStatusCode(std::string& out) const;

  // The mapping of statuses and stream errors onto packet classes.
  bool checkForHttpResponseErrors(std::uint32_t status);
  void handleError(const os::HttpFailure& failure);
  void handleHttpError(std::int64_t code);
  void handleErrorDomainPosixError(std::int64_t code);
  void handleNetDBError(std::int64_t code);
  void setCurrentError(InternalErrorTypes type, std::uint64_t code, const std::string& message);

private:
  /// Sends a request; false when it could not start (the failure is then in the current error packet).
  bool sendRequest(const std::string& url, const std::string& method, bool sendCookies,
                   const std::vector<HTTPHeader>* headers);
  enum class Head { Ready, NotYet, Failed };
  /// Waits until the answer's head has arrived; a failure is in the current error packet.
  Head awaitHead(os::Clock::TimePoint deadline);
  /// Waits up to about 10 s for body bytes or the end; false when the stream failed or was cancelled.
  bool awaitBody();
  /// Takes the bytes that have arrived; false when they overrun the range asked.
  bool takeArrived();
  /// Forgets the body of the present answer.
  void restartBody();
  bool parseHeadersAndSaveCookies();
  bool checkRangeAnswer();
  bool isAuthorizationFailure(std::string& scheme);
  void checkForAuthFailAndResendRequest(AUTHFAIL& result);
  bool checkAuthFailAndRetry();
  void closeStream();
  std::vector<HTTPHeader> customHeaders() const;
  /// Marks the request cancelled and wakes its read, with m_lock held; false when it was already.
  bool markCancelled();

  std::mutex m_lock;  // taken by the two cancels and by init
  RuskGlobalSessionsContainer* m_sessions;
  std::atomic<bool> m_initialised = false;
  RuskPreference* m_preferences;
  std::atomic<bool> m_downloadInProgress = false;
  InternalErrorPacket m_currentError;
  std::optional<os::HttpResponseHead> m_responseHeaders;
  os::HttpStreamRequest m_request;
  bool m_proxyAuthentication = false;
  std::uint32_t m_statusCode = 0;
  std::atomic<bool> m_cancelled = false;
  std::atomic<bool> m_reading = false;
  /// One stream for the communicator's life, so that a cancel from another thread never meets a freed one.
  os::HttpStream m_stream;
  bool m_streamOpen = false;
  /// Body bytes that have arrived and not yet been handed out.
  std::string m_pending;
  std::size_t m_pendingOffset = 0;
  bool m_ended = false;
  /// The range asked by the present GET, and how much of it has been handed out.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> m_range;
  std::uint64_t m_delivered = 0;
  bool m_headChecked = false;
  std::uint64_t m_received = 0;
  /// Off for the range probe, which judges the answer itself.
  bool m_checkRange = true;
  std::uint64_t m_expectedTotal = 0;
};
