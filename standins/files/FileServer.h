#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace standins {

/// One request as the file server received it.
struct FileRequest {
  std::string method;
  std::string path;
  /// The "Range" header as sent; empty without one.
  std::string range;
  /// The client's end of the connection, which tells connections apart.
  int remotePort = 0;
};

/// A loopback HTTP server of one file at "/file": HEAD, byte ranges, an ETag, gzip, a throttle per connection,
/// faults scripted for the coming ranged GETs, and a log of every request. Any thread may script it while it runs.
class FileServer {
public:
  /// What the next ranged GETs meet, one fault per request in turn; a two-byte probe for ranges meets none.
  enum class Fault {
    Drop,       // the head and half the range, then the connection is dropped
    Short,      // a 206 for the first half of the range only
    Busy,       // 503
    WholeFile,  // 200 with the whole file, as a server that ignores the range
    Replace,    // the file is replaced (new bytes, new ETag) before this request is answered
    Hang,       // the head and nothing more, until the server stops
    Corrupt,    // the range with every byte changed, once
    Elsewhere,  // a 206 for a range of the same length next to the one asked, which its Content-Range names
  };

  explicit FileServer(std::string content, std::string etag = "\"v1\"");
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  /// "http://127.0.0.1:PORT/file".
  std::string url() const;
  int port() const { return m_port; }

  /// Replaces the file and its ETag; an empty ETag sends none.
  void replace(std::string content, std::string etag);
  std::string content() const;
  /// Answers HEAD from this content rather than the file, as a server whose file changes between the size request
  /// and the GETs that follow it.
  void setHeadContent(std::string content);
  /// Answers every Range header with the whole file (200).
  void setRangesSupported(bool supported);
  /// Sends bodies gzip-compressed, with "Content-Encoding: gzip", to requests without a range.
  void setGzip(bool gzip);
  /// Sends each response body at no more than this many bytes a second; 0 for no limit.
  void setThrottle(std::size_t bytesPerSecond);
  /// Sends all bodies together at no more than this many bytes a second; 0 for no limit.
  void setTotalThrottle(std::size_t bytesPerSecond);
  void addFaults(const std::vector<Fault>& faults);
  /// Holds back the body of every transfer (a probe's aside) until this many transfers have been open at once, so
  /// that a client that opens them in parallel is seen to, however busy the machine.
  void holdBodiesUntilOpen(std::size_t transfers);

  std::vector<FileRequest> requests() const;
  /// The ranges asked by GETs so far, as "FROM-TO".
  std::vector<std::string> rangesAsked() const;
  /// The most connections that were open at the same time.
  std::size_t peakConnections() const;

  struct State;

private:
  std::shared_ptr<State> m_state;
  std::thread m_thread;
  int m_port = 0;
};

}  // namespace standins
