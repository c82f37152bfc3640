/*
 * Runs the monitor thread of a download: a loop of short passes that reports progress, acts on
 * queued errors, drops silent connections, tunes the number of active threads and completes the
 * file once no segment is outstanding. It shares the state, the pool, the serializer and the
 * download data with the client's calls, and takes the manager lock only by trying. A handler that
 * ends the download stops the threads first, then publishes the error and the final state, and
 * sets `stop`, which ends the loop. Too many dead connections are queued as an error packet and so
 * take the same path as other errors.
 */
#include "download/engine/FileDownloadManager.h"
#include "download/engine/JobPoolContainer.h"
#include "download/engine/RuskAnalyzer.h"
#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"
#include "os/Stop.h"

namespace {

constexpr auto kPass = 10ms;
constexpr auto kPausedPass = 100ms;
constexpr auto kLockTry = 1ms;
constexpr std::int64_t kDeadConnectionSeconds = 101;
constexpr std::int32_t kDeadConnectionLimit = 100;

}  // namespace

bool FileDownloadManager::lockForMonitor(Lock& lock) {
  // The caller's lock is replaced by one that does not own the mutex yet. When this method returns
  // false it still owns nothing, so its destructor releases nothing.
  lock = Lock(m_lock, std::defer_lock);
  while (!lock.try_lock()) {
    // Whoever holds the lock may be stopping the download and waiting for this thread.
    if (os::stopRequested() || m_state == RuskDownloadStates::STOPPING || m_state == RuskDownloadStates::STOPPED) {
      return false;
    }
    // Short enough that a stop is noticed at the next try, so a plain sleep will do.
    std::this_thread::sleep_for(kLockTry);
  }
  return true;
}

void FileDownloadManager::threadProc() {
  RuskAnalyzer analyzer(&m_data);
  const RuskPreference* preferences = m_data.getRuskPreference();
  // Taken once: the pool was sized for this run, and a paused download may be given new preferences meanwhile.
  m_threadLimit = preferences->maxThreads;
  const bool adaptiveAlgorithm = preferences->useAdaptiveAlgorithm;
  if (preferences->adaptiveThreadCount) {
    // Activates half of the threads, rounded up: a limit of 8 gives 4 and a limit of 5 gives 3.
    // The others are left for takeAdaptiveActionToOptimizeDownload to add.
    for (std::uint64_t i = 0; i < m_threadLimit; i += 2) m_pool.activateNextThread();
  } else {
    m_pool.activateAllThreads();
  }
  if (m_state == RuskDownloadStates::STOPPED) return;
  int pass = 0;
  bool stop = false;
  bool finished = false;
  while (!os::stopRequested()) {
    if (m_state == RuskDownloadStates::STOPPING || finished) break;
    // Counts 1 to 99 and then 0 again, and decides which work is due. With 10 ms a pass, a round
    // takes about a second: progress goes out at 0, 20, 40, 60 and 80, counters at 10, errors are
    // handled at 0 and 50, and dead connections at 20.
    pass = (pass + 1) % 100;
    // The result is not needed: after a sleep cut short, this pass is finished and the loop
    // condition ends the thread.
    monitorSleep(kPass);
    if (pass % 20 == 0 && m_initialised) sendProgressToClient();
    if (pass == 10) sendAnalyticsDataToHarlClient();
    if (m_state == RuskDownloadStates::PAUSE_REQUESTED) setState(RuskDownloadStates::PAUSED);
    // Reports above still go out while paused, but errors, dead connections and completion wait. A
    // paused pass takes about 110 ms, so progress comes roughly every 2.2 seconds.
    if (m_state == RuskDownloadStates::PAUSED) {
      monitorSleep(kPausedPass);
      continue;
    }
    if (m_data.getOutstandingSegments() > 0) {
      // Errors come first in a pass, and the steps after it check `stop`, so nothing tunes threads
      // that a fatal error has just terminated.
      if (pass % 50 == 0) detectAndFixHarlErrors(stop);
      if (pass == 20 && !stop) detectAndFixDeadConnections();
      if (!preferences->isSingleStreamFileDownload) {
        const bool due = adaptiveAlgorithm ? pass == 33 || pass == 66 || pass == 99 : pass == 50;
        if (due && !stop) takeAdaptiveActionToOptimizeDownload(analyzer);
      }
      // Looked at by the next pass, which leaves the loop before doing any work.
      finished = stop;
    } else if (m_state == RuskDownloadStates::DOWNLOADING) {
      // Reached only in the state DOWNLOADING, so a pause or stop that began meanwhile does not
      // complete the file.
      completeDownload();
      finished = true;
    }
    if (m_state == RuskDownloadStates::STOPPED) break;
  }
}

void FileDownloadManager::completeDownload() {
  if (m_initialised) sendProgressToClient();
  sendAnalyticsDataToHarlClient();
  // A failure here is only logged; the download still completes.
  if (!m_data.getSorrelFileManager()->deleteSorrelFile()) {
    ruskLog()->warn("FileDownloadManager",
                    "[WARN]: Failed to delete the sorrel file. May be due to some unclosed handle.");
  }
  // The serializer must be done and the output file closed before the file is renamed or unzipped.
  // No states are shown, so a client does not see STOPPED between the run and its end.
  stopDownloader(false);
  RuskPreference* preferences = m_data.getRuskPreference();
  std::string encoding;
  m_data.getResponseHeader("Content-Encoding", encoding);
  bool completed = false;
  // Only a single stream with exactly this encoding is unzipped. A ranged download is renamed as
  // it is, whatever the header says.
  if (preferences->isSingleStreamFileDownload && encoding == "gzip") {
    ruskLog()->info("gzip encoding received in respose header. Going to unzip...");
    completed = m_data.unzipTemporaryDownloadedFile(preferences->fileName);
  } else {
    ruskLog()->info("No encoding received in respose header. Going to rename...");
    completed = m_data.renameTemporaryDownloadedFile(preferences->fileName);
  }
  if (completed) {
    const std::string path = preferences->targetFolderPath + preferences->fileName;
    // Raised before the state changes: during the intercept state() still gives DOWNLOADING, and
    // saveDownloadedFileWithName would answer -5.
    m_data.callIntercepts(IRuskIntercept::DOWNLOAD_COMPLETED, path.data(), path.size());
    setState(RuskDownloadStates::COMPLETED);
    ruskLog()->info("File download complete: %s size: %llu Bytes, Time Taken:%lf milliseconds ",
                    preferences->serverFullPath.c_str(),
                    static_cast<unsigned long long>(m_data.getProgress().bytesDownloaded), timeSince(m_startTime));
    // A last report after the state change, so that the client also gets progress that was taken
    // in the final state.
    if (m_initialised) sendProgressToClient();
    return;
  }
  ruskLog()->error("FileDownloadManager", "An error has occurred while renaming the temporary named downloaded file.");
  // Only the copy in the download data changes here. m_state follows after the intercept, so a
  // handler that asks for progress and one that asks for state() see different values.
  m_data.setDownloadState(RuskDownloadStates::COMPLETION_FAILED);
  // This method sets no error of its own; the client gets the last one recorded in the download
  // data.
  const ErrorStruct error = m_data.getLastError();
  m_data.callIntercepts(IRuskIntercept::DOWNLOAD_ERROR, &error, sizeof error);
  setState(RuskDownloadStates::COMPLETION_FAILED);
  if (m_initialised) sendProgressToClient();
}

// Expects the threads to be stopped already. m_state turns FAILED only after the intercept, as the
// last step.
void FileDownloadManager::endWithError(const ErrorStruct& error, bool) {
  // The error first: a client that sees the failed state reads it at once.
  m_data.setLastError(error);
  m_data.setDownloadState(RuskDownloadStates::FAILED);
  m_data.callIntercepts(IRuskIntercept::DOWNLOAD_ERROR, &error, sizeof error);
  setState(RuskDownloadStates::FAILED);
}

void FileDownloadManager::detectAndFixHarlErrors(bool& stop) {
  ErrorStruct error;
  InternalErrorTypes type = ERROR_NONE;
  // Takes up one error per call, so at most two in a round of 100 passes. `type` is kept to remove
  // further packets of the same kind.
  const ErrorAction action = m_data.handleNextError(error, type);
  if (action == ErrorActions::NO_ERROR) return;
  // Applies to every error found, even one that is simply retried: a single stream counts its
  // bytes from 0 again.
  if (m_data.getRuskPreference()->isSingleStreamFileDownload) m_data.setBytesDownloaded(0);
  switch (action) {
    case ErrorActions::PAUSE_AND_REPORT: {
      // The error before the pause: a client that sees the paused state reads it at once.
      m_data.setLastError(error);
      Lock lock;
      // A stop has begun, so neither the pause nor the intercept is carried out; the last error
      // stays recorded.
      if (!lockForMonitor(lock)) return;
      // Checked again under the lock, because a client may have paused the download while this
      // thread was trying to get it.
      if (m_state == RuskDownloadStates::DOWNLOADING) {
        setState(RuskDownloadStates::PAUSE_REQUESTED);
        m_pool.pauseAllThreads();
        if (m_serializer) m_serializer->pause();
        setState(RuskDownloadStates::PAUSED);
        // Bytes may have been counted between the first reset and the pause, so the count is
        // cleared once more.
        if (m_data.getRuskPreference()->isSingleStreamFileDownload) m_data.setBytesDownloaded(0);
      }
      // Released before the intercept, so that the client's handler can call locked operations
      // such as resumeDownload.
      lock.unlock();
      // Several threads can report the same failure. Packets of that type left in the queue would
      // pause the download again right after a resume.
      m_data.removeErrorPacketsOfType(type);
      m_data.callIntercepts(IRuskIntercept::DOWNLOAD_ERROR, &error, sizeof error);
      return;
    }
    // Nothing was stopped, so logging is all there is to do here.
    case ErrorActions::RETRY_NOW:
      ruskLog()->info("some intermittent error. Retrying now. Error code is %llu and error type is %d",
                      static_cast<unsigned long long>(error.extendedErrorCode), error.errorType);
      return;
    case ErrorActions::FATAL: {
      stopDownloader(false);
      // Asks the server only after the threads are stopped. For a download not requested as a
      // single stream, an answer of false turns the error into FILE_CHANGED_ON_SERVER and discards
      // what was downloaded.
      if (!m_data.isSingleStreamRequested() && !checkForBitsSwapOnServer()) {
        Lock lock;
        // Without the lock a stop is under way, and the clean-up is skipped; the error is reported
        // as changed all the same.
        if (lockForMonitor(lock)) m_data.cleanupFileDownload();
        error.errorType = -55;
        error.isResumable = false;
        error.recoveryAction = ErrorActions::FILE_CHANGED;
        error.errorMessage = "Bits have changed on the server. All files should be downloaded again now";
      }
      ruskLog()->error("FileDownloadManager", "Fatal error has occurred. Error code is %llu and error type is %d",
                       static_cast<unsigned long long>(error.extendedErrorCode), error.errorType);
      endWithError(error, false);
      stop = true;
      return;
    }
    case ErrorActions::FATAL_DELETE_FILES:
      ruskLog()->error(
          "FileDownloadManager",
          "Fatal termination error has occurred. Error code is %llu and error type is %d. Downloaded files "
          "would be cleaned now",
          static_cast<unsigned long long>(error.extendedErrorCode), error.errorType);
      // Closes the output file before the clean-up below removes the downloaded files.
      stopDownloader(false);
      m_data.cleanupFileDownload();
      endWithError(error, true);
      stop = true;
      return;
    // The whole monitor waits here: with retryAfterSeconds at 30, no progress, counters or further
    // error handling happen for 30 seconds.
    case ErrorActions::RETRY_AFTER_WAIT:
      // Interrupted by a stop of the monitor, so that a close need not sit out the server's wait.
      if (!monitorSleep(std::chrono::seconds(error.retryAfterSeconds))) return;
      ruskLog()->info("some intermittent error. Retrying now (after wait). Error code is %llu and error type is %d",
                      static_cast<unsigned long long>(error.extendedErrorCode), error.errorType);
      // The client may have paused during the wait, and that pause must stand.
      m_pool.resumeActiveThreadsUnlessPaused();
      return;
    // Ends the download like a fatal error, but without asking the server about the file and
    // without cleaning up.
    case ErrorActions::RETRIES_EXHAUSTED:
      error.isResumable = false;
      ruskLog()->error("FileDownloadManager",
                       "Number of retry exceeds the limit. The error is considered as fatal now. The error type is %d "
                       "and error code is %llu",
                       error.errorType, static_cast<unsigned long long>(error.extendedErrorCode));
      stopDownloader(false);
      endWithError(error, false);
      stop = true;
      return;
    default: return;
  }
}

// True means that the file is unchanged: the server's tag matches the stored one. A tag that
// cannot be fetched also gives false, the same answer as a changed file.
bool FileDownloadManager::checkForBitsSwapOnServer() {
  std::string current;
  if (!fetchETAGValueFromServer(current)) return false;
  std::string kept;
  m_data.getResponseHeader("ETag", kept);
  return ruskUtilities::sameEntityTag(current, kept);
}

void FileDownloadManager::detectAndFixDeadConnections() {
  if (m_data.getRuskPreference()->isSingleStreamFileDownload) return;
  const std::int64_t now = os::Clock::unixSeconds();
  for (const unsigned int index : m_data.getDownloadThreadIds()) {
    std::int64_t start = 0;
    std::int64_t lastActivity = 0;
    std::int64_t end = 0;
    bool active = false;
    std::uint64_t bytes = 0;
    // A thread that is not active has no connection to judge.
    if (!m_data.getDownloadThreadActivity(index, start, lastActivity, end, active, bytes) || !active) continue;
    // A thread that has not received anything yet is measured from its start.
    const std::int64_t reference = lastActivity ? lastActivity : start;
    // At 1000 seconds, a last activity at 899 gives 101 and the job is cancelled; one at 900 gives
    // 100 and it goes on.
    if (now - reference >= kDeadConnectionSeconds) {
      ruskLog()->info(
          "Canceling the job for thread %u. The thread seems to be hanged since no activity for the last "
          "%lld seconds. time reported is %lld",
          index, static_cast<long long>(now - reference), static_cast<long long>(lastActivity));
      m_pool.cancelThreadCurrentJob(index);
      ++m_deadConnections;
    } else if (lastActivity) {
      // One connection with recent activity clears the count, so the limit is reached only by
      // cancellations with no such connection in between. A thread known by its start alone does
      // not clear it.
      m_deadConnections = 0;
    }
  }
  // Passed at the 101st cancellation. The packet is then picked up by detectAndFixHarlErrors in a
  // later pass.
  if (m_deadConnections > kDeadConnectionLimit) {
    ruskLog()->error("FileDownloadManager", "dead connections count reached maximum limit of %d", kDeadConnectionLimit);
    InternalErrorPacket dead;
    dead.type = ERROR_DEAD_CONNECTIONS;
    dead.platformCode = 503;
    dead.message =
        "Dead connections maximum limit reached. Either the server is not responding or the network bandwidth is too "
        "low. Try after some time.";
    m_data.addErrorPacket(dead);
    // Starts the count afresh, so the next check does not queue the same error again.
    m_deadConnections = 0;
  }
}

void FileDownloadManager::takeAdaptiveActionToOptimizeDownload(RuskAnalyzer& analyzer) {
  const std::uint32_t active = m_pool.getActiveThreadCount();
  const std::uint64_t evaluations = ++m_evaluations;
  // Sampled and sent even when the thread count is fixed, because the client's analytics use the
  // figures too.
  analyzer.sampleRuskState();
  analyzer.sendAnalyticsData();
  const RuskPreference* preferences = m_data.getRuskPreference();
  // Gives the analyzer several samples before each decision, more of them with more threads: with
  // 8 active, 8 / 4 + 4 is 6, so the seventh evaluation is the first that may decide.
  if (!preferences->adaptiveThreadCount || evaluations <= active / 4 + 4) return;
  bool decided = false;
  const adaptiveAction action = analyzer.calculateNextAction(decided);
  // Undecided leaves the count as it is, so the next evaluation asks again.
  if (!decided) return;
  // The samples for the next decision are counted from here, so a change of threads shows its
  // effect first.
  m_evaluations = 0;
  if (action == DAMP) {
    // The last active thread is kept.
    if (active >= 2) {
      ruskLog()->info("decrementing the thread count. now the active thread count is %u", active - 1);
      m_pool.deactivateNextThread();
    } else {
      // The action was not carried out, so the analyzer is told, lest it credit the next figures
      // to a change that did not happen.
      analyzer.setLastAction(NOP);
    }
  } else if (action == EXCITE) {
    // The limit is the number of threads the pool was started with; there are no more to activate.
    if (m_threadLimit > active) {
      ruskLog()->info("incrementing the thread. now the active thread count is %u", active + 1);
      m_pool.activateNextThread();
    } else {
      analyzer.setLastAction(NOP);
    }
  }
}

// Sends one set of counters for the engine, then one for each download thread. Runs once in a
// round, also while paused, and once more at completion.
void FileDownloadManager::sendAnalyticsDataToHarlClient() {
  JobPoolContainer* jobs = m_data.getJobPoolContainer();
  const RuskEngineCounters counters{static_cast<std::uint32_t>(jobs->getJobsCount(SERIALIZATION_JOB)),
                                    m_pool.getActiveThreadCount(),
                                    static_cast<std::uint32_t>(jobs->getJobsCount(DOWNLOAD_JOB))};
  m_data.callIntercepts(IRuskIntercept::ENGINE_COUNTERS, &counters, sizeof counters);
  for (const unsigned int index : m_data.getDownloadThreadIds()) {
    std::uint32_t state = 0;
    // A thread whose state the pool cannot give is left out.
    if (!m_pool.workerState(index, state)) continue;
    std::int64_t start = 0;
    std::int64_t lastActivity = 0;
    std::int64_t end = 0;
    bool active = false;
    std::uint64_t bytes = 0;
    m_data.getDownloadThreadActivity(index, start, lastActivity, end, active, bytes);
    // Zeroed first, so that fields not set below do not reach the client with leftover memory.
    RuskThreadCounters thread{};
    thread.threadIndex = index;
    thread.workerState = state;
    thread.bytesSerialized = bytes;
    m_data.callIntercepts(IRuskIntercept::THREAD_COUNTERS, &thread, sizeof thread);
  }
}
