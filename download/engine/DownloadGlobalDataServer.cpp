#include <cinttypes>

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/DownloadJob.h"
#include "download/engine/FileSerializerJob.h"
#include "download/engine/HttpCommunicator.h"
#include "download/engine/JobPoolContainer.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/RuskGlobalSessionsContainer.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"

// The session state's own members, and what it learns from the server before a download starts.

namespace {

constexpr const char* kETag = "ETag";
constexpr const char* kLastModified = "Last-Modified";
constexpr const char* kETagIntro = "The value of ETAG for the file is ";
constexpr int kSizeAttempts = 5;
constexpr std::int64_t kSizeRetrySeconds = 121;
constexpr auto kSizeRetryWait = 100ms;

}  // namespace

DownloadGlobalData::DownloadGlobalData()
    : m_jobPool(std::make_unique<JobPoolContainer>()),
      m_sessions(std::make_unique<RuskGlobalSessionsContainer>()),
      m_errorHandler(std::make_unique<RuskErrorHandler>()) {}

DownloadGlobalData::~DownloadGlobalData() {
  m_outputFile.closeFile();
  m_jobPool->clearAllQueues();
  m_segmentPool.freeAllAvailableSegment();
  m_initialized = false;
  m_sessions->close();
}

bool DownloadGlobalData::initialize(const RuskInputStruct* request) {
  // A handle initialised again downloads another request: nothing learnt of the earlier one may stay.
  m_preferences = RuskPreference();
  m_remoteSizeKnown = false;
  m_remoteFileSize = 0;
  m_singleStreamRequested = false;
  {
    std::lock_guard lock(m_headersMutex);
    m_responseHeaders.clear();
  }
  if (!m_preferences.init(request)) {
    setHarlErrorState(ErrorTypeValues::INVALID_PARAMETER,
                      "Input parameter structure contains invalid values as preference", 0, true);
    ruskLog()->error("", "failed to init the pref of Harl");
    return false;
  }
  ErrorStruct error = getLastError();
  if (!m_sessions->init(&m_preferences, error)) {
    setLastError(error);
    ruskLog()->error("", "failed to init the http session");
    return false;
  }
  m_initialized = true;
  return true;
}

bool DownloadGlobalData::reopenConnection() {
  m_sessions->openHTTPConnection();
  return true;
}

bool DownloadGlobalData::retrieveRemoteFileSize() {
  if (m_remoteSizeKnown) return true;
  const auto log = ruskLog();
  RuskErrorHandler handler;
  HttpCommunicator communicator(m_sessions.get(), &m_preferences);
  const auto failWith = [&](const InternalErrorPacket& packet) {
    handler.processErrorPacket(packet);
    ErrorStruct error;
    handler.getLastErrorPacket(error);
    setLastError(error);
  };
  if (!communicator.init(m_sessions.get(), &m_preferences)) {
    failWith(communicator.getCurrentError());
    log->error("", "failed to init the http downloader to get file Size");
    return false;
  }

  // A stop from another thread reaches this communicator from here on.
  {
    const std::lock_guard lock(m_questionMutex);
    m_question = &communicator;
  }
  const struct Asked {
    DownloadGlobalData& data;
    ~Asked() {
      const std::lock_guard lock(data.m_questionMutex);
      data.m_question = nullptr;
    }
  } asked{*this};
  const auto stopped = [&] {
    if (!m_questionsStopped) return false;
    log->info("the size request was stopped");
    setHarlErrorState(ErrorTypeValues::CONNECTION_FAILED, "The download was stopped before the server answered.", 0,
                      true);
    return true;
  };

  const os::Clock::TimePoint started = os::Clock::now();
  const os::Clock::TimePoint giveUpAt = started + std::chrono::seconds(kSizeRetrySeconds);
  std::uint64_t size = 0;
  for (int attempt = 1;; ++attempt) {
    if (stopped()) return false;
    if (communicator.getRemoteFileSize(size, giveUpAt)) break;
    if (stopped()) return false;
    const InternalErrorPacket packet = communicator.getCurrentError();
    const ErrorAction action = handler.processErrorPacket(packet);
    bool giveUp = action != ErrorActions::RETRY_NOW;
    if (!giveUp) {
      log->info("some intermittent error while fetching remote file size. Retrying now. Error code is %" PRIu64
                " and error type is %d",
                packet.platformCode, static_cast<int>(packet.type));
      const bool awake = os::Clock::sleep(kSizeRetryWait);
      const std::int64_t spent = std::chrono::duration_cast<std::chrono::seconds>(os::Clock::now() - started).count();
      if (attempt == kSizeAttempts || os::Clock::now() >= giveUpAt || !awake) {
        log->info("Retry Count: %d reached for retriving file size and total time taken in seconds is %" PRId64,
                  attempt, spent);
        giveUp = true;
      }
    }
    if (giveUp) {
      ErrorStruct error;
      handler.getLastErrorPacket(error);
      setLastError(error);
      log->error("", "failed to retrieve the server file Size");
      setErrorFromPacket(packet);
      return false;
    }
  }
  m_remoteFileSize = size;

  // The server need not send an ETag: the download goes on with an empty one. A size answered means that the HEAD
  // had no error status, so the header read stands.
  setResponseHeader(kETag, "");
  std::string etag;
  if (communicator.getResponseHeader(kETag, etag)) {
    setResponseHeader(kETag, etag);
  } else {
    log->error("", "failed to retrieve the ETAG header from the head request");
    setErrorFromPacket(communicator.getCurrentError());
  }

  // Without an ETag the file's date names its version, when the server gives one.
  std::string date;
  communicator.getResponseHeader(kLastModified, date);
  setResponseHeader(kLastModified, date);

  const std::string info = kETagIntro + etag;
  callIntercepts(IRuskIntercept::REMOTE_FILE_INFO, info.data(), info.size());
  m_remoteSizeKnown = true;

  if (size != 0) {
    m_preferences.isSingleStreamFileDownload = !communicator.checkByteRangeAcceptanceByServer(size, false);
    // A probe that a stop ended says nothing about ranges: the download does not go on to a stream.
    if (stopped()) {
      m_remoteSizeKnown = false;
      return false;
    }
    log->info(
        "Inside retrieveRemoteFileSize. checkByteRangeAcceptanceByServer is completed . Setting "
        "isSingleStreamFileDownload preference to %d",
        m_preferences.isSingleStreamFileDownload ? 1 : 0);
  } else {
    log->info("Zero file size obtained from server. Changing to single stream");
    m_preferences.isSingleStreamFileDownload = true;
  }
  return true;
}

void DownloadGlobalData::stopServerQuestions() {
  const std::lock_guard lock(m_questionMutex);
  m_questionsStopped = true;
  if (m_question) m_question->interruptCurrentDownload();
}

void DownloadGlobalData::allowServerQuestions() {
  m_questionsStopped = false;
}

bool DownloadGlobalData::createAndAddDownloadingJob(DataSegment* segment, unsigned int index, std::size_t alreadyDone,
                                                    bool atFront) {
  if (!segment) {
    ruskLog()->error("", "JobPoolContainer::createAndAddDownloadingJob : invalid param");
    return false;
  }
  auto job = std::make_unique<DownloadJob>(index, this, segment);
  if (!job->initialize(this, segment, alreadyDone)) return false;
  const bool queued = atFront ? m_jobPool->enqueueJobAtFront(std::move(job), DOWNLOAD_JOB)
                              : m_jobPool->enqueueJob(std::move(job), DOWNLOAD_JOB);
  if (!queued) ruskLog()->error("", "DownloadGlobalData::createAndAddSerializationJob : failed to create a job");
  return queued;
}

bool DownloadGlobalData::createAndAddSerializationJob(DataSegment* segment, std::size_t jobId, std::size_t bufferOffset,
                                                      std::size_t count, std::uint64_t fileOffset, bool isLast) {
  if (!segment) {
    ruskLog()->error("", "JobPoolContainer::createAndAddSerializationJob : invalid param");
    return false;
  }
  auto job = std::make_unique<FileSerializerJob>(static_cast<std::uint32_t>(jobId), this, segment);
  if (!job->initialize(this, segment, fileOffset, static_cast<std::uint32_t>(count),
                       static_cast<std::uint32_t>(bufferOffset), isLast))
    return false;
  if (!m_jobPool->enqueueJob(std::move(job), SERIALIZATION_JOB)) {
    ruskLog()->error("", "DownloadGlobalData::createAndAddSerializationJob : failed to create a job");
    return false;
  }
  return true;
}
