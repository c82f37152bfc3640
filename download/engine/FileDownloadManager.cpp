/*
 * Turns the client's calls on one download into changes of the shared download state, the worker
 * pool, the serializer and the monitor thread. After a successful init, a start plans the jobs,
 * then starts the serializer, the pool and last the monitor, which drives the run from there while
 * pause, resume, cancel and close act on it from outside. The state is kept twice, in m_state and
 * in the download data, and setState writes both. A cancel ends a run in a fixed order: monitor,
 * downloader threads, serializer, files. Methods answer 0 for success and a negative or small
 * positive number for a refusal or failure.
 */
#include "download/engine/FileDownloadManager.h"

#include <utility>

#include "download/engine/HttpCommunicator.h"
#include "download/engine/JobPoolContainer.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/RuskGlobalSessionsContainer.h"
#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"
#include "os/Stop.h"

namespace {

constexpr const char* kNotInitialised = "download yet not initialized";
constexpr const char* kRunning = "download is in running state. Should be paused before any preference can be set";
constexpr auto kCookieRetryPause = 100ms;

}  // namespace

// The pool is handed the job container inside m_data, so m_data must stay declared before m_pool
// in the class: members are built in declaration order, whatever this list says.
FileDownloadManager::FileDownloadManager() : m_pool(*m_data.getJobPoolContainer()) {}

// Joining the monitor with the lock held cannot hang on the lock, since the monitor only tries it
// and gives up once a stop is requested. The local lock is released before the members are
// destroyed.
FileDownloadManager::~FileDownloadManager() {
  const Lock lock(m_lock);
  _closeDownloader();
}

// The two stores are separate: a reader can briefly see the new m_state beside the old state in
// the download data.
void FileDownloadManager::setState(RuskDownloadState state) {
  m_state = state;
  m_data.setDownloadState(state);
}

// Fills in the type and the text only; the other fields keep their defaults, so the error reads as
// resumable with action 0, PAUSE_AND_REPORT.
void FileDownloadManager::setError(ErrorTypes type, const std::string& message) {
  ErrorStruct error;
  error.errorType = type;
  error.errorMessage = message;
  m_data.setLastError(error);
}

int FileDownloadManager::initFileDownloader(const RuskInputStruct& request) {
  const Lock lock(m_lock);
  // A second init is refused until a close clears m_initialised. A cancel leaves it set, so the
  // same request can be started again without a new init.
  if (m_state != RuskDownloadStates::STOPPED || m_initialised) {
    ruskLog()->info("FileDownloadManager::init : already initialized");
    return 30;
  }
  if (!m_data.initialize(&request)) return -1;
  m_initialised = true;
  setState(RuskDownloadStates::STOPPED);
  const RuskPreference* preferences = m_data.getRuskPreference();
  ruskLog()->info("The file to be downloaded is %s", preferences->serverFullPath.c_str());
  ruskLog()->info("Going to download the file at %s/%s", preferences->targetFolderPath.c_str(),
                  preferences->fileName.c_str());
  return 0;
}

int FileDownloadManager::registerIntercept(InterceptType type, IRuskIntercept* intercept) {
  m_data.addRuskIntercept(type, intercept);
  return 0;
}

// A start that fails in initializeFileDownload leaves the manager initialised and can simply be
// called again. The later failures go through _closeDownloader, after which the client has to call
// initFileDownloader first.
int FileDownloadManager::startDownload() {
  const Lock lock(m_lock);
  ruskLog()->info("Starting download.");
  if (!m_initialised) {
    setError(-10, kNotInitialised);
    return -4;
  }
  // Only a stopped or completed download can start. A paused or failed one gets the same refusal
  // and has to be cancelled first, or closed and initialised again.
  if (m_state != RuskDownloadStates::STOPPED && m_state != RuskDownloadStates::COMPLETED) {
    setError(-10, kRunning);
    return 30;
  }
  // The monitor of a run that ended may still be finishing its last reports: it goes before anything is reset. In
  // these states it never waits for this lock.
  if (m_monitor.joinable()) {
    ruskLog()->info("FileDownloadManager::runThisThread thread is already running. Closing it first");
    closeThreadHandle();
  }
  // Set after the old monitor is gone, because completeDownload reads it on the monitor thread
  // without the lock.
  m_startTime = os::Clock::wallTime();
  // A stop closed the download's files; a new start opens them again for the same request.
  m_data.reopenDownloadGlobalData();
  allowServerQuestions();
  m_startStopped = false;
  if (!m_data.initializeFileDownload()) {
    // Tells a start that was ended by a waiting cancel or close from one that failed by itself.
    // Without the flag, a cancel that finds the state STOPPED would answer that there is nothing
    // to stop and leave the files of this start behind.
    m_startStopped = m_data.serverQuestionsStopped();
    ruskLog()->error("FileDownloadManager", "failed to init the global file data for downloading");
    return -1;
  }
  RuskPreference* preferences = m_data.getRuskPreference();
  int planned = preferences->isFreshDownload ? createJobsForFileOnServer() : createJobsForFileOnLocalDisk();
  // A resume whose local data gives no plan falls back to a fresh plan from the server.
  // isFreshDownload turns true only when that second plan succeeds.
  if (planned != 0 && !preferences->isFreshDownload) {
    // What the resume file gave is dropped whole, so that the plan from the server neither doubles a job nor counts
    // bytes twice.
    m_data.getJobPoolContainer()->clearAllQueues();
    m_data.getSegmentMemoryPool()->freeAllAvailableSegment();
    m_data.setBytesDownloaded(0);
    if (!m_data.getSorrelFileManager()->resetSorrelFile())
      ruskLog()->error("FileDownloadManager", "Failed to reset the sorrel file");
    planned = createJobsForFileOnServer();
    if (planned == 0) preferences->isFreshDownload = true;
  }
  if (planned != 0) {
    ErrorStruct error;
    // JOBS_NOT_CREATED with the action FATAL. It replaces whatever last error the planning left.
    error.errorType = -9;
    error.recoveryAction = 2;
    error.errorMessage = "Failed to create the download jobs for the current file. Some unknown error.";
    m_data.setLastError(error);
    _closeDownloader();
    return planned;
  }

  // The serializer runs before any downloader thread exists, so finished pieces have a consumer
  // from the start.
  m_serializer = std::make_unique<WorkerThread>();
  if (!m_serializer->init(SERIALIZATION_JOB, m_data.getJobPoolContainer())) {
    ruskLog()->error("FileDownloadManager", "failed to init file serializer thread");
    _closeDownloader();
    return -1;
  }
  if (!m_serializer->run()) {
    _closeDownloader();
    return -1;
  }
  m_serializer->resume();
  ruskLog()->debug("file serializer thread id is %u", m_serializer->getThreadID());

  // No more threads than segments: a maximum of 8 with 3 outstanding segments gives 3, and with
  // none outstanding gives 1. A maximum of 0 makes the minimum 0, which the next line raises to 1.
  // The result is written back to the preferences, where threadProc reads it as the thread limit
  // of the run.
  std::uint64_t threads =
      std::min<std::uint64_t>(preferences->maxThreads, std::max<std::uint64_t>(m_data.getOutstandingSegments(), 1));
  if (threads == 0) threads = 1;
  preferences->maxThreads = threads;
  for (unsigned int i = 0; i < threads; ++i) m_data.prepareDownloadThread(i);
  ruskLog()->info("Number of downloader threads are %llu", static_cast<unsigned long long>(threads));
  // Raised with the manager lock held. The mutex is not recursive, so a handler that runs on this
  // thread must not call a locked operation of this manager.
  m_data.callIntercepts(IRuskIntercept::DOWNLOAD_STARTED, nullptr, 0);
  if (!m_pool.initThreads(static_cast<std::uint32_t>(threads))) {
    ruskLog()->error("FileDownloadManager", "failed to init thread pool");
    _closeDownloader();
    return -1;
  }
  // Has to come before the monitor starts, since threadProc returns at once when it finds the
  // state STOPPED.
  setState(RuskDownloadStates::DOWNLOADING);
  if (!runThisThread()) {
    // The state is DOWNLOADING by now, so this close goes through the whole of stopDownloader.
    _closeDownloader();
    return -1;
  }
  return 0;
}

int FileDownloadManager::pauseDownload() {
  const Lock lock(m_lock);
  if (!m_initialised) return -4;
  if (m_state != RuskDownloadStates::DOWNLOADING) {
    ruskLog()->info("Rusk is not running. so, cannot pause it now");
    return 10;
  }
  // The intermediate state keeps the monitor from completing the download while the workers are
  // being paused. The monitor may itself turn it into PAUSED, which does no harm to the steps
  // below.
  setState(RuskDownloadStates::PAUSE_REQUESTED);
  m_pool.pauseAllThreads();
  if (m_serializer) m_serializer->pause();
  setState(RuskDownloadStates::PAUSED);
  // A single-stream download gives up its progress at a pause, so the bytes after a resume are
  // counted from 0.
  if (m_data.getRuskPreference()->isSingleStreamFileDownload) m_data.setBytesDownloaded(0);
  return 0;
}

int FileDownloadManager::resumeDownload() {
  if (!m_initialised) return -4;
  // Done before the state is looked at, so it also happens for a download that is not paused and
  // gets the answer 0.
  m_data.reopenConnection();
  if (m_state != RuskDownloadStates::PAUSED && m_state != RuskDownloadStates::PAUSE_REQUESTED) {
    ruskLog()->info("rusk is not paused. So, no need to resume");
    return 0;
  }
  const Lock lock(m_lock);
  std::string previous;
  m_data.getResponseHeader("ETag", previous);
  // Without a stored ETag there is nothing to compare, and the download resumes unchecked. When
  // the server's tag cannot be fetched or differs, the method returns with the download still
  // paused.
  if (!previous.empty()) {
    std::string current;
    if (!fetchETAGValueFromServer(current)) return -2;
    if (!ruskUtilities::sameEntityTag(current, previous)) {
      ruskLog()->error("FileDownloadManager",
                       "The new ETAG (%s) is different from the previous ETAG value (%s). So, the current download is "
                       "invalid.",
                       current.c_str(), previous.c_str());
      ErrorStruct error;
      error.errorType = -55;
      error.recoveryAction = 4;
      error.errorMessage = "The file has changed on the server. Please close this workflow and try again.";
      m_data.setLastError(error);
      return -999;
    }
  }
  setState(RuskDownloadStates::DOWNLOADING);
  m_pool.resumeAllActiveThreads();
  if (m_serializer) m_serializer->resume();
  return 0;
}

FileDownloadManager::StopLock::StopLock(FileDownloadManager& manager)
    : m_manager(manager), m_lock(manager.m_lock, std::defer_lock) {
  // Counted before the questions are stopped. If a start allows questions after that stop, it sees
  // the count and stops them again; if it looked before the count rose, the stop below comes later
  // and holds.
  ++m_manager.m_stopsWaiting;
  m_manager.m_data.stopServerQuestions();
  m_lock.lock();
  // This stop no longer waits, so allowServerQuestions in the destructor reacts to other stops
  // only. The destructor's body runs before m_lock is released, so that call still has the lock.
  --m_manager.m_stopsWaiting;
}

void FileDownloadManager::allowServerQuestions() {
  // Allowed before the waiting stops are looked at, so that a stop that comes meanwhile is either seen here or
  // reaches the question itself.
  m_data.allowServerQuestions();
  if (m_stopsWaiting > 0) m_data.stopServerQuestions();
}

int FileDownloadManager::cancelDownload() {
  const StopLock lock(*this);
  if (!m_initialised) return -4;
  if (m_state == RuskDownloadStates::STOPPED) {
    // The exchange clears the flag, so a second cancel finds nothing to do and answers 10.
    if (std::exchange(m_startStopped, false)) {
      // This cancel ended the start: what the start made goes as for any other cancel.
      m_data.cleanupFileDownload();
      return 0;
    }
    ruskLog()->info("already stopped. No need to stop now");
    return 10;
  }
  // The monitor goes first: it never waits for this lock once a stop began, and afterwards nothing races the stop.
  closeThreadHandle();
  stopDownloader();
  // Comes after stopDownloader, which closes the download's files before they are cleaned up here.
  m_data.cleanupFileDownload();
  setState(RuskDownloadStates::STOPPED);
  return 0;
}

int FileDownloadManager::closeDownloader() {
  const StopLock lock(*this);
  // A close does not clean up the files of a stopped start, and it drops the note that a later
  // cancel would act on.
  m_startStopped = false;
  _closeDownloader();
  return 0;
}

// Takes the plain lock rather than a StopLock, so it waits for a start in progress instead of
// ending it.
int FileDownloadManager::deleteDownloadedFile() {
  const Lock lock(m_lock);
  closeThreadHandle();
  m_data.cleanupFileDownload();
  setState(RuskDownloadStates::STOPPED);
  return 0;
}

// Only DOWNLOADING is refused. A paused download may be given new preferences, which is why
// threadProc takes its thread limit once at the beginning.
int FileDownloadManager::refusalOfASetting() {
  if (!m_initialised) {
    setError(-10, kNotInitialised);
    return -4;
  }
  if (m_state == RuskDownloadStates::DOWNLOADING) {
    setError(-10, kRunning);
    return 20;
  }
  return 0;
}

int FileDownloadManager::setPreference(const RuskPrefStruct& preferences) {
  const Lock lock(m_lock);
  if (const int refused = refusalOfASetting(); refused != 0) return refused;
  m_data.setPreference(preferences);
  return 0;
}

int FileDownloadManager::setCookieFromURL(const std::string& url) {
  if (const int refused = refusalOfASetting(); refused != 0) return refused;
  if (url.empty()) {
    setError(-10, "cookie target url is empty. So, cannot set cookie from this url");
    return -3;
  }
  HttpCommunicator http(m_data.getSessionsContainer(), m_data.getRuskPreference());
  http.init(m_data.getSessionsContainer(), m_data.getRuskPreference());
  std::string rest = url;
  // With h/a/b left after the scheme, the host is h and the path a/b, without its leading slash.
  // With h alone, find gives npos, substr keeps the whole text as the host, and the path stays
  // empty.
  if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const auto slash = rest.find('/');
  const std::string host = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // A handler of this call's own, so failures here do not count toward the retry limits of the
  // download.
  RuskErrorHandler errors;
  for (;;) {
    if (http.setCookieFromURL(host, path)) return 0;
    const InternalErrorPacket failure = http.getCurrentError();
    // Any answer but an immediate retry ends the loop, including a wait. The number of retries is
    // thus up to the handler.
    if (errors.processErrorPacket(failure) != ErrorActions::RETRY_NOW) break;
    ruskLog()->info(
        "some intermittent error while setting cookie. Retrying now. Error code is %llu and error type is %d",
        static_cast<unsigned long long>(failure.platformCode), static_cast<int>(failure.type));
    // A sleep cut short by a stop ends the retries, and the last failure is reported.
    if (!os::Clock::sleep(kCookieRetryPause)) break;
  }
  ErrorStruct error;
  errors.getLastErrorPacket(error);
  m_data.setLastError(error);
  ruskLog()->error("FileDownloadManager", "failed to init the http downloader to set cookie");
  return -2;
}

// Both outputs are written only on success; otherwise the caller's values stay as they were.
int FileDownloadManager::getFileSize(std::uint64_t& size, bool& rangesSupported) {
  const Lock lock(m_lock);
  if (!m_initialised) return -4;
  if (!m_data.retrieveRemoteFileSize()) return -2;
  size = m_data.getRemoteFileSize();
  rangesSupported = !m_data.getRuskPreference()->isSingleStreamFileDownload;
  return 0;
}

// Answers 0 for a failed request as well as for an empty file; the other overload tells the two
// apart.
std::uint64_t FileDownloadManager::getFileSize() {
  return m_data.retrieveRemoteFileSize() ? m_data.getRemoteFileSize() : 0;
}

// Takes no lock, so polling for progress is not held up by a start or resume that waits on the
// server.
int FileDownloadManager::getDownloadProgress(RuskProgressStruct& progress) const {
  if (!m_initialised) return 10;
  progress = m_data.getProgress();
  return 0;
}

int FileDownloadManager::getLastError(ErrorStruct& error) const {
  error = m_data.getLastError();
  return 0;
}

int FileDownloadManager::saveDownloadedFileWithName(const std::string& name) {
  // COMPLETION_FAILED is accepted too, so that a client can try another name after
  // completeDownload could not give the file its planned one.
  if (m_state != RuskDownloadStates::COMPLETED && m_state != RuskDownloadStates::COMPLETION_FAILED) return -5;
  return m_data.renameTemporaryDownloadedFile(name) ? 0 : -3;
}

int FileDownloadManager::getDownloadUniqueIdentifier(std::string& out) {
  const Lock lock(m_lock);
  if (!m_initialised) return -5;
  // The header already stored answers without a request; the server is asked only when there is
  // none.
  if (m_data.getResponseHeader("ETag", out)) return 0;
  return fetchETAGValueFromServer(out) ? 0 : -2;
}

void FileDownloadManager::sendProgressToClient() {
  if (!m_initialised) return;
  const RuskProgressStruct progress = m_data.getProgress();
  // The struct lives on this stack frame, so a client that needs it after the intercept must copy
  // it.
  m_data.callIntercepts(IRuskIntercept::DOWNLOAD_PROGRESS, &progress, sizeof progress);
}

// Gives milliseconds with a fraction: 1.5 seconds give 1500.0. Both ends are wall-clock times, so
// a clock adjustment in between shows in the result.
double FileDownloadManager::timeSince(std::chrono::system_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(os::Clock::wallTime() - since).count();
}

bool FileDownloadManager::runThisThread() {
  ruskLog()->info("starting the mac thread");
  try {
    m_monitor = std::jthread([this](const std::stop_token& stop) {
      // Makes the thread's stop token known to the os helpers, so that os::stopRequested and the
      // sleeps in threadProc react to the request_stop in closeThreadHandle.
      const os::StopScope scope(stop);
      threadProc();
    });
  } catch (const std::system_error& error) {
    ruskLog()->error("FileDownloadManager", "failed to create the file download thread. Fatal Error. %d",
                     error.code().value());
    return false;
  }
  return true;
}

void FileDownloadManager::closeThreadHandle() {
  if (!m_monitor.joinable()) return;
  // A thread cannot join itself.
  if (m_monitor.get_id() == std::this_thread::get_id()) {
    // The monitor ending its own download: it ends by itself after this.
    m_monitor.detach();
    return;
  }
  // The request must precede the join: it cuts the monitor's sleeps short and makes lockForMonitor
  // give up, so the join returns even while the caller holds the manager lock.
  m_monitor.request_stop();
  m_monitor.join();
}

int FileDownloadManager::stopDownloader(bool showStates) {
  if (!m_initialised) return -4;
  if (showStates) setState(RuskDownloadStates::STOPPING);
  // The downloader threads are terminated before the serializer, because they are the ones that
  // queue pieces for it.
  m_pool.terminateAllThreads();
  if (m_serializer) {
    m_serializer->terminate();
    ruskLog()->debug("waiting to terminate file serializer job");
    // The serializer has to be finished before the download data is closed below, since it writes
    // to the output file.
    m_serializer->waitTillTerminate();
  }
  m_data.closeDownloadGlobalData();
  if (showStates) setState(RuskDownloadStates::STOPPED);
  return 0;
}

void FileDownloadManager::_closeDownloader() {
  if (!m_initialised) return;
  closeThreadHandle();
  // Read after the monitor is gone: the monitor may have completed or failed the download while it
  // was being joined.
  const RuskDownloadState state = m_state;
  if (state != RuskDownloadStates::COMPLETED && state != RuskDownloadStates::STOPPED &&
      state != RuskDownloadStates::STOPPING && state != RuskDownloadStates::COMPLETION_FAILED) {
    ruskLog()->info("download is not complete and hence stopping the download now");
    stopDownloader();
  }
  // Also covers the runs that skipped stopDownloader, such as a start that failed before the state
  // became DOWNLOADING.
  m_pool.terminateAllThreads();
  m_serializer.reset();
  setState(RuskDownloadStates::STOPPED);
  // Cleared last, because stopDownloader does nothing once it is false.
  m_initialised = false;
}

// Sends a request through a communicator of its own. Client calls reach it with the manager lock
// held, the monitor without it.
bool FileDownloadManager::fetchETAGValueFromServer(std::string& out) {
  RuskPreference* preferences = m_data.getRuskPreference();
  HttpCommunicator http(m_data.getSessionsContainer(), preferences);
  const auto fail = [&](const char* message) {
    ruskLog()->error("FileDownloadManager", "%s", message);
    // The download's own handler: these failures count toward its retry limits like any other.
    m_data.setErrorFromPacket(http.getCurrentError());
    return false;
  };
  if (!http.init(m_data.getSessionsContainer(), preferences)) {
    return fail("fetchETAGValueFromServer: failed to init the http downloader to get the ETAG value");
  }
  const std::string& path = preferences->headCallPath.empty() ? preferences->serverPath : preferences->headCallPath;
  // An error status leaves no ETag worth comparing, whatever the header says.
  if (!http.createAndSendRequest(path) || http.getCurrentError().type != ERROR_NONE) {
    return fail("fetchETAGValueFromServer: failed to create and send the new request to get the ETAG value");
  }
  http.getResponseHeader("ETag", out);
  // An answer without an ETag counts as a failure, so a true result comes with a tag that is not
  // empty.
  if (out.empty()) return fail("fetchETAGValueFromServer: failed to get the ETAG value from the head request");
  return true;
}
