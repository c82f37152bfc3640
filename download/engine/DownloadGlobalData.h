#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/engine/DataSegment.h"
#include "download/engine/ErrorStruct.h"
#include "download/engine/IRuskIntercept.h"
#include "download/engine/InternalErrorPacket.h"
#include "download/engine/RuskFileUtil.h"
#include "download/engine/RuskInputStruct.h"
#include "download/engine/RuskLock.h"
#include "download/engine/RuskPreference.h"
#include "download/engine/RuskProgressStruct.h"
#include "download/engine/RuskSegmentMemoryPool.h"
#include "download/engine/SorrelFileManager.h"

class HttpCommunicator;
class JobPoolContainer;
class RuskGlobalSessionsContainer;
class RuskErrorHandler;

/// The state of one file download, shared by its manager, monitor, workers, jobs and analyzer. It prepares the
/// download (preferences, remote size and ETag, ranges, the temporary output and the resume file), dispatches
/// intercepts, collects error packets for the monitor, keeps per-thread activity, and at the end renames or unzips
/// the output or cleans up.
///
/// Set-up runs on the client's thread before the workers start. The intercept lock guards the registry and is held
/// while intercepts run; the error lock guards the error-packet queue and the error handler while workers run. The
/// progress snapshot, the counts and the remote size are atomic; the last error and the response headers have a
/// mutex of their own, so any thread may read them.
class DownloadGlobalData {
public:
  /// The record of one downloader thread's activity; times are whole seconds since the epoch, 0 = not yet.
  struct ThreadActivity {
    std::atomic<std::int64_t> startTime = 0;
    std::atomic<std::int64_t> lastActivityTime = 0;
    std::atomic<std::int64_t> endTime = 0;
    std::atomic<bool> active = false;
    std::atomic<std::uint64_t> bytesDownloaded = 0;
  };

  DownloadGlobalData();
  ~DownloadGlobalData();
  DownloadGlobalData(const DownloadGlobalData&) = delete;
  DownloadGlobalData& operator=(const DownloadGlobalData&) = delete;

  bool initialize(const RuskInputStruct* request);
  bool isInitialized() const { return m_initialized; }
  /// Closes the output file, empties both job queues and frees the segments. The resume file stays open.
  bool closeDownloadGlobalData();
  /// After `closeDownloadGlobalData`, lets the same request be started again; the sessions and what was learnt of
  /// the remote file stay. Only for a state that `initialize` accepted.
  void reopenDownloadGlobalData();
  /// A fresh reading of the system proxy settings.
  bool reopenConnection();
  /// Run at every start of the download.
  bool initializeFileDownload();
  RuskPreference* getRuskPreference() { return &m_preferences; }
  bool setPreference(const RuskPrefStruct& preferences);
  /// The size and ETag from the server, once per object. Its attempts stop together after two minutes.
  bool retrieveRemoteFileSize();
  /// Ends the size request or range probe under way, and fails those that follow at once, until they are allowed
  /// again: a cancel or close need not wait for a server that does not answer. Any thread may call them.
  void stopServerQuestions();
  void allowServerQuestions();
  bool serverQuestionsStopped() const { return m_questionsStopped; }
  bool validateFilePartDownloadPreference();
  void createSorrelHeadersMap(std::map<std::string, std::string>& headers);
  bool validateSorrelHeaders(const std::map<std::string, std::string>& headers);

  bool addRuskIntercept(InterceptType type, IRuskIntercept* intercept);
  /// The last intercept's answer; 0 when none is registered.
  int callIntercepts(InterceptType type, const void* data, std::size_t size);

  JobPoolContainer* getJobPoolContainer() { return m_jobPool.get(); }
  RuskFileUtil* getFileUtilHandler() { return &m_outputFile; }
  SorrelFileManager* getSorrelFileManager() { return &m_resumeFile; }
  RuskSegmentMemoryPool* getSegmentMemoryPool() { return &m_segmentPool; }
  RuskGlobalSessionsContainer* getSessionsContainer() { return m_sessions.get(); }
  /// Use only under the error lock while workers run.
  RuskErrorHandler* getErrorHandler() { return m_errorHandler.get(); }

  bool createAndAddDownloadingJob(DataSegment* segment, unsigned int index, std::size_t alreadyDone, bool atFront);
  bool createAndAddSerializationJob(DataSegment* segment, std::size_t jobId, std::size_t bufferOffset,
                                    std::size_t count, std::uint64_t fileOffset, bool isLast);
  /// Jobs waiting in the serialization queue.
  std::uint64_t pendingSerializationJobs();

  void addErrorPacket(const InternalErrorPacket& packet);
  ErrorAction handleNextError(ErrorStruct& error, InternalErrorTypes& type);
  void removeErrorPacketsOfType(InternalErrorTypes type);
  /// Has the download's error handler judge a failure met outside the jobs, and makes its verdict the last error.
  void setErrorFromPacket(const InternalErrorPacket& packet);
  /// True while a rejection of the segment waits in the error store for the monitor to count it, and once an error
  /// was judged fatal (the download is ending): such a segment is not fetched again meanwhile.
  bool holdsSegmentBack(std::uint64_t segmentNumber);
  /// The number under which the rejections of a segment are counted and held back. A stream starts again from its
  /// first byte whichever chunk was rejected, so all of its chunks count as one.
  std::uint64_t rejectionNumber(std::uint64_t segmentIndex) const;
  void setHarlErrorState(ErrorTypes type, const std::string& message, unsigned long code, bool resumable);

  void cleanupFileDownload();

  void setDownloadThreadStartTime(unsigned int id);
  void setDownloadThreadEndTime(unsigned int id);
  void setDownloadThreadActivity(unsigned int id);
  void updateThreadDownloadWork(unsigned int id, std::uint64_t bytes);
  std::int64_t getDownloadThreadLastActivityDuration(unsigned int id);
  /// Creates the record when missing and marks it inactive.
  void prepareDownloadThread(unsigned int id);
  /// A copy of one record's fields: {start, last activity, end, active, bytes}; false when there is none.
  bool getDownloadThreadActivity(unsigned int id, std::int64_t& start, std::int64_t& lastActivity, std::int64_t& end,
                                 bool& active, std::uint64_t& bytes);
  std::vector<unsigned int> getDownloadThreadIds();

  bool renameTemporaryDownloadedFile(const std::string& newName);
  bool unzipTemporaryDownloadedFile(const std::string& newName);
  void resetProgressIfSingleStream();

  // Progress snapshot
  RuskProgressStruct getProgress() const;
  void setDownloadState(RuskDownloadState state) { m_downloadState = state; }
  RuskDownloadState getDownloadState() const { return m_downloadState; }
  void setBytesDownloaded(std::uint64_t bytes) { m_bytesDownloaded = bytes; }
  void addBytesDownloaded(std::uint64_t bytes) { m_bytesDownloaded += bytes; }

  // Last error
  ErrorStruct getLastError() const;
  void setLastError(const ErrorStruct& error);

  // Sizes and counts
  std::uint64_t getRemoteFileSize() const { return m_remoteFileSize; }
  bool isRemoteFileSizeKnown() const { return m_remoteSizeKnown; }
  std::uint64_t getDownloadStartAddress() const { return m_startAddress; }
  std::uint64_t getBytesToDownload() const { return m_bytesToDownload; }
  bool isSingleStreamRequested() const { return m_singleStreamRequested; }
  std::uint64_t getOutstandingSegments() const { return m_outstandingSegments; }
  void setOutstandingSegments(std::uint64_t count) { m_outstandingSegments = count; }
  void incrementOutstandingSegments() { ++m_outstandingSegments; }
  void decrementOutstandingSegments() { --m_outstandingSegments; }
  void addBytesRead(std::uint64_t bytes) { m_bytesRead += bytes; }
  std::uint64_t getBytesRead() const { return m_bytesRead; }
  bool createdOutputFolder() const { return m_createdOutputFolder; }

  // Response headers
  /// False when there is no entry (an empty entry is an entry).
  bool getResponseHeader(const std::string& name, std::string& value) const;
  void setResponseHeader(const std::string& name, const std::string& value);

  // Paths
  std::string temporaryFilePath() const;
  std::string resumeFilePath() const;
  std::string finalFilePath() const;

  // The locks, for the manager and the jobs.
  RuskLock& errorLock() { return m_errorLock; }

private:
  bool openResumeFileForResume();
  void createFreshResumeFile();
  bool createTargetFolder();
  bool createTemporaryFile();
  bool extendTemporaryFile();
  void setErrorFromPlatformCode(std::uint64_t code, const std::string& path);
  ThreadActivity& threadRecord(unsigned int id);  // with m_threadsMutex held

  std::unique_ptr<JobPoolContainer> m_jobPool;
  RuskPreference m_preferences;
  std::map<InterceptType, std::vector<IRuskIntercept*>> m_intercepts;  // guarded by m_interceptLock
  RuskFileUtil m_outputFile;
  std::atomic<bool> m_initialized = false;
  bool m_createdOutputFolder = false;
  bool m_createdTemporaryFile = true;
  std::atomic<bool> m_remoteSizeKnown = false;
  std::unique_ptr<RuskGlobalSessionsContainer> m_sessions;
  std::unique_ptr<RuskErrorHandler> m_errorHandler;
  std::atomic<std::uint64_t> m_bytesDownloaded = 0;
  std::atomic<RuskDownloadState> m_downloadState = 3;
  mutable std::mutex m_lastErrorMutex;  // guards m_lastError
  ErrorStruct m_lastError;
  std::map<InternalErrorTypes, std::vector<InternalErrorPacket>> m_errorPackets;  // guarded by m_errorLock
  bool m_fatalVerdict = false;  // guarded by m_errorLock; cleared when the download starts
  SorrelFileManager m_resumeFile;
  RuskSegmentMemoryPool m_segmentPool;
  OwnedRuskLock m_errorLock;
  OwnedRuskLock m_interceptLock;
  std::atomic<std::uint64_t> m_remoteFileSize = 0;
  std::atomic<std::uint64_t> m_startAddress = 0;
  std::atomic<std::uint64_t> m_bytesToDownload = 0;
  bool m_singleStreamRequested = false;
  std::atomic<std::uint64_t> m_outstandingSegments = 0;
  mutable std::mutex m_headersMutex;  // guards m_responseHeaders
  std::map<std::string, std::string> m_responseHeaders;
  std::mutex m_threadsMutex;  // guards the structure of m_threads; the records' fields are atomic
  std::map<unsigned int, std::unique_ptr<ThreadActivity>> m_threads;
  std::atomic<std::uint64_t> m_bytesRead = 0;
  std::mutex m_questionMutex;              // guards m_question and the stop of it
  HttpCommunicator* m_question = nullptr;  // the size request's communicator while it asks
  std::atomic<bool> m_questionsStopped = false;
};
