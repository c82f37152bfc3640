#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "download/RuskFileDownloadHandle.h"
#include "download/RuskLibrary.h"
#include "download/engine/IRuskIntercept.h"
#include "download/engine/RuskInputStruct.h"
#include "download/engine/RuskPrefStruct.h"
#include "download/engine/RuskStatus.h"

class SorrelFileManager;

namespace norvu::PackageDownloadManager {

class FileExtractManager;
class ValidatorBase;

/// The workflow's handle on one engine download at a time: the manifest, the validation data and the asset in turn.
/// It moves the download on when the workflow's states ask (on the manager thread), and as the engine's intercept it
/// checks each segment against the validation data before it is written, tells the overlapped extraction which
/// segments are on disk, and records progress, completion and errors. The fields that the intercept writes on the
/// engine's threads are single atomic words; the engine download itself is touched only by the manager thread.
class FileDownloader : public IRuskIntercept {
public:
  enum State : std::uint32_t {
    NO_DOWNLOAD = 0,
    CREATED = 1,
    INITIALISED = 2,
    READY = 3,
    DOWNLOADING = 4,
    PAUSED = 5,
    CANCELLED = 6,
    RETRYABLE_ERROR = 7,
    FATAL_ERROR = 8,
    COMPLETED = 9,
  };

  FileDownloader();
  ~FileDownloader() override;
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  bool initialize(const std::string& url, const std::string& folder, const std::string& fileName,
                  const std::string& sizeRequestUrl);
  /// Brings the engine download to READY.
  bool performPreDownloadSteps();
  bool start();
  bool cancel();
  bool pause();
  bool resume();
  bool closeDownloader();
  /// From any thread: ends a question to the server that the download waits on (its size, the probe for ranges,
  /// its ETag) by closing the engine download, so that the call under way fails at once; no question starts until
  /// `allowServerQuestions`.
  void stopServerQuestions();
  void allowServerQuestions() { m_questionsStopped = false; }

  void setDownloadPreferences(const RuskPrefStruct& preferences);
  void setProxyCredentials(const std::string& user, const std::string& password);
  /// Makes each engine segment one validated segment; the previous validator, or null when it was this one.
  ValidatorBase* setValidator(ValidatorBase* validator);
  void setExtractManager(FileExtractManager* extractManager) { m_extractManager = extractManager; }

  void setTotalSize(std::uint64_t size) { m_totalSize = size; }
  std::uint64_t getTotalSize() const { return m_totalSize; }
  std::uint64_t getDownloadedSize() const { return m_downloaded; }
  std::uint32_t getCurrentState() const { return m_state; }
  bool isDownloaderInitialized() const { return m_initialised; }
  bool isErrorResumable() const { return m_errorResumable; }
  std::int32_t getErrorType() const { return m_errorType; }
  std::uint64_t getExtendedErrorCode() const { return m_extendedErrorCode; }
  const std::string& getURL() const { return m_request.serverFullPath; }
  const RuskPrefStruct& getDownloadPreferences() const { return m_preferences; }
  float getProgressPercentage() const;
  bool fetchErrorState(rusk_status status);

  /// Downloads one file to its end; false for any other end.
  bool blockingDownload(const std::string& url, const std::string& folder, const std::string& fileName);

  int execute(InterceptType type, const void* data, unsigned size) override;

  /// The number of downloaders holding the shared engine library.
  static int libraryReferenceCount();

private:
  /// Makes the validator's segment size the engine's, so that segment i of the download is its segment i.
  void useSegmentSizeOf(ValidatorBase& validator);
  void copyLastError();
  /// Runs `question`, an engine call that may wait on the server, unless the questions were stopped; false then.
  bool ask(const std::function<bool()>& question);
  void closeEngineDownload();
  /// The engine's file of the download in progress.
  std::string temporaryPath() const;
  /// Called with a segment's index, its length and the bytes that the resume file records for it; false stops.
  using KeptSegment = std::function<bool(std::uint64_t, std::uint64_t, std::uint64_t)>;
  /// Calls `segment` for each segment whose record claims all of it, until it answers false; false then. A
  /// missing or foreign resume file has no such segments.
  bool forEachKeptSegment(SorrelFileManager& resume, std::uint64_t total, std::uint64_t segmentSize,
                          const KeptSegment& segment);
  /// Tells the extraction about the segments that an earlier run left complete in the resume file.
  void reportSegmentsOnDisk();
  /// Removes the resume file when a segment that it calls complete fails its digest, so that the engine starts
  /// the download anew rather than keep it.
  void dropResumeFileWithInvalidSegments();
  /// Tells the extraction that every segment is on disk.
  void reportAllSegments();

  RuskFileDownloadHandle* m_download = nullptr;
  RuskInputStruct m_request;
  std::atomic<std::uint64_t> m_totalSize{0};
  std::atomic<std::uint64_t> m_downloaded{0};
  std::atomic<bool> m_initialised{false};
  std::atomic<std::uint32_t> m_state{NO_DOWNLOAD};
  RuskPrefStruct m_preferences;
  std::atomic<ValidatorBase*> m_validator{nullptr};
  std::atomic<FileExtractManager*> m_extractManager{nullptr};
  /// The running download's segment size, for the intercept.
  std::atomic<std::uint64_t> m_segmentSize{0};
  std::atomic<std::int32_t> m_errorType{0};
  std::atomic<std::uint64_t> m_extendedErrorCode{0};
  std::atomic<bool> m_errorResumable{true};
  bool m_holdsLibrary = false;
  /// The handle's lifetime, against a stop of the questions from another thread.
  std::mutex m_handleLock;
  std::atomic<bool> m_asking{false};
  std::atomic<bool> m_questionsStopped{false};
};

}  // namespace norvu::PackageDownloadManager
