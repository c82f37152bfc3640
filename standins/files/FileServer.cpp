#include "standins/files/FileServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <stdexcept>

#include "standins/http/HttpServer.h"
#include "standins/http/ListeningServer.h"

namespace standins {
namespace {

constexpr std::size_t kThrottleChunk = 64 * 1024;
constexpr std::size_t kWorkers = 48;
constexpr std::size_t kKeepAliveRequests = 100000;
// How long a held body waits for the other transfers at most: only a client that never opens them waits this long.
constexpr auto kLongestHold = std::chrono::minutes(1);

struct Range {
  std::uint64_t from = 0;
  std::uint64_t to = 0;  // inclusive
};

/// "bytes=FROM-TO" or "bytes=FROM-" within a file of `size` bytes; nothing for any other form.
std::optional<Range> parseRange(const std::string& text, std::uint64_t size) {
  if (text.rfind("bytes=", 0) != 0 || size == 0) return std::nullopt;
  const std::string bounds = text.substr(6);
  const auto dash = bounds.find('-');
  if (dash == std::string::npos || dash == 0 || bounds.find(',') != std::string::npos) return std::nullopt;
  try {
    Range range{std::stoull(bounds.substr(0, dash)), size - 1};
    if (dash + 1 < bounds.size()) range.to = std::min<std::uint64_t>(std::stoull(bounds.substr(dash + 1)), size - 1);
    if (range.from > range.to) return std::nullopt;
    return range;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

struct FileServer::State {
  httplib::Server server;
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::shared_ptr<const std::string> content;
  std::shared_ptr<const std::string> headContent;  // what HEAD answers from; null for the file itself
  std::string etag;
  bool ranges = true;
  bool gzip = false;
  std::size_t bytesPerSecond = 0;
  std::size_t totalBytesPerSecond = 0;
  std::chrono::steady_clock::time_point totalNextSend;  // when the shared throttle lets the next chunk go
  std::deque<Fault> faults;
  std::vector<FileRequest> log;
  std::size_t open = 0;
  std::size_t peak = 0;
  std::size_t holdUntilOpen = 0;

  /// The wait before `bytes` may go under the shared throttle, which it then takes its share of.
  std::chrono::microseconds shareOfTotal(std::size_t bytes) {
    const std::lock_guard lock(mutex);
    if (totalBytesPerSecond == 0) return {};
    const auto now = std::chrono::steady_clock::now();
    const auto start = std::max(now, totalNextSend);
    totalNextSend = start + std::chrono::microseconds(bytes * 1000000 / totalBytesPerSecond);
    return std::chrono::duration_cast<std::chrono::microseconds>(start - now);
  }

  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
  }

  /// Waits until as many transfers as asked for have been open at once; false when the server stops.
  bool waitForOverlap() {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, kLongestHold, [this] { return stopping || peak >= holdUntilOpen; });
    return !stopping;
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    const std::string rangeText = request.get_header_value("Range");
    // The ranges are ours to answer, whole file included, so the library must not cut the body again.
    const_cast<httplib::Request&>(request).ranges.clear();

    std::optional<Fault> fault;
    bool probe = false;
    std::shared_ptr<const std::string> body;
    std::string tag;
    bool ranged = false;
    bool acceptsRanges = false;
    bool compress = false;
    std::size_t throttle = 0;
    bool sharedThrottle = false;
    {
      const std::lock_guard lock(mutex);
      log.push_back({request.method, request.path, rangeText, request.remote_port});
      acceptsRanges = ranges;
      ranged = ranges && !rangeText.empty();
      // A two-byte range is a probe for range support, which the faults leave alone.
      const auto asked = parseRange(rangeText, content->size());
      probe = asked && asked->to - asked->from < 2;
      if (ranged && request.method == "GET" && !probe && !faults.empty()) {
        fault = faults.front();
        faults.pop_front();
        if (fault == Fault::Replace) {
          std::string changed = *content;
          for (char& byte : changed) byte = static_cast<char>(byte ^ 0x5a);
          content = std::make_shared<const std::string>(std::move(changed));
          etag = "\"replaced-" + std::to_string(log.size()) + "\"";
        }
      }
      body = request.method == "HEAD" && headContent ? headContent : content;
      tag = etag;
      compress = gzip && rangeText.empty();
      throttle = bytesPerSecond;
      sharedThrottle = totalBytesPerSecond != 0;
    }
    if (!tag.empty()) response.set_header("ETag", tag);
    response.set_header("Accept-Ranges", acceptsRanges ? "bytes" : "none");
    if (request.path != "/file") {
      response.status = 404;
      return;
    }
    if (fault == Fault::Busy) {
      response.status = 503;
      response.set_content("busy", "text/plain");
      return;
    }

    std::uint64_t offset = 0;
    std::uint64_t length = body->size();
    response.status = 200;
    if (ranged && fault != Fault::WholeFile) {
      const auto range = parseRange(rangeText, body->size());
      if (!range) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
        return;
      }
      response.status = 206;
      offset = range->from;
      length = range->to - range->from + 1;
      // A short answer is a whole answer for less than was asked.
      if (fault == Fault::Short && length > 1) length /= 2;
      // As many bytes as were asked, from the neighbouring range, and a Content-Range that says so.
      if (fault == Fault::Elsewhere) offset = offset >= length ? offset - length : offset + length;
      if (offset + length > body->size()) offset = range->from;
      response.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                               std::to_string(offset + length - 1) + "/" +
                                               std::to_string(body->size()));
    }
    if (fault == Fault::Corrupt) {
      std::string changed = *body;
      for (std::uint64_t at = offset; at < offset + length; ++at) changed[at] = static_cast<char>(changed[at] ^ 0x5a);
      body = std::make_shared<const std::string>(std::move(changed));
    }
    if (compress) {
      body = std::make_shared<const std::string>(gzipCompress(*body));
      length = body->size();
      response.set_header("Content-Encoding", "gzip");
    }
    if (length == 0) return;
    const std::uint64_t sent = fault == Fault::Drop ? length / 2 : length;
    const bool hang = fault == Fault::Hang;
    // A transfer counts as open from its answer until its last byte is sent; a probe's answer not at all, as its
    // reader may keep it without reading.
    auto counted = std::make_shared<std::atomic<bool>>(!probe);
    if (!probe) {
      {
        const std::lock_guard lock(mutex);
        peak = std::max(peak, ++open);
      }
      stopped.notify_all();
    }
    const auto finished = [this, counted] {
      if (!counted->exchange(false)) return;
      const std::lock_guard lock(mutex);
      --open;
    };
    response.set_content_provider(
        length, "application/octet-stream",
        [this, body, offset, sent, hang, probe, throttle, sharedThrottle, finished](size_t at, size_t want,
                                                                                    httplib::DataSink& sink) {
          if (hang) {
            pause(std::chrono::hours(1));
            return false;
          }
          if (at == 0 && !probe && !waitForOverlap()) return false;
          if (at >= sent) return false;
          size_t chunk = std::min<size_t>(want, sent - at);
          if (throttle || sharedThrottle) chunk = std::min(chunk, kThrottleChunk);
          if (sharedThrottle) {
            if (const auto wait = shareOfTotal(chunk);
                wait.count() > 0 && !pause(std::chrono::ceil<std::chrono::milliseconds>(wait)))
              return false;
          }
          if (!sink.write(body->data() + offset + at, chunk)) return false;
          if (at + chunk >= sent) finished();
          if (throttle) return pause(std::chrono::milliseconds(chunk * 1000 / throttle));
          return true;
        },
        [finished](bool) { finished(); });
  }
};

FileServer::FileServer(std::string content, std::string etag) : m_state(std::make_shared<State>()) {
  m_state->content = std::make_shared<const std::string>(std::move(content));
  m_state->etag = std::move(etag);
  httplib::Server& server = m_state->server;
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.Get(".*", [state = m_state.get()](const httplib::Request& request, httplib::Response& response) {
    state->answer(request, response);
  });
  m_port = server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind the file server");
  // A worker thread serves one connection for its whole life, so the library's default pool (one fewer than the
  // cores) would keep a client's later connections waiting; and a connection lives as long as its client keeps it.
  listenWithWorkers(server, m_thread, kWorkers);
}

FileServer::~FileServer() {
  {
    const std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stopped.notify_all();
  m_state->server.stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string FileServer::url() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/file";
}

void FileServer::replace(std::string content, std::string etag) {
  const std::lock_guard lock(m_state->mutex);
  m_state->content = std::make_shared<const std::string>(std::move(content));
  m_state->etag = std::move(etag);
}

std::string FileServer::content() const {
  const std::lock_guard lock(m_state->mutex);
  return *m_state->content;
}

void FileServer::setHeadContent(std::string content) {
  const std::lock_guard lock(m_state->mutex);
  m_state->headContent = std::make_shared<const std::string>(std::move(content));
}

void FileServer::setRangesSupported(bool supported) {
  const std::lock_guard lock(m_state->mutex);
  m_state->ranges = supported;
}

void FileServer::setGzip(bool gzip) {
  const std::lock_guard lock(m_state->mutex);
  m_state->gzip = gzip;
}

void FileServer::setTotalThrottle(std::size_t bytesPerSecond) {
  const std::lock_guard lock(m_state->mutex);
  m_state->totalBytesPerSecond = bytesPerSecond;
}

void FileServer::holdBodiesUntilOpen(std::size_t transfers) {
  const std::lock_guard lock(m_state->mutex);
  m_state->holdUntilOpen = transfers;
}

void FileServer::setThrottle(std::size_t bytesPerSecond) {
  const std::lock_guard lock(m_state->mutex);
  m_state->bytesPerSecond = bytesPerSecond;
}

void FileServer::addFaults(const std::vector<Fault>& faults) {
  const std::lock_guard lock(m_state->mutex);
  m_state->faults.insert(m_state->faults.end(), faults.begin(), faults.end());
}

std::vector<FileRequest> FileServer::requests() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->log;
}

std::vector<std::string> FileServer::rangesAsked() const {
  const std::lock_guard lock(m_state->mutex);
  std::vector<std::string> ranges;
  for (const FileRequest& request : m_state->log) {
    if (request.method == "GET" && request.range.rfind("bytes=", 0) == 0) ranges.push_back(request.range.substr(6));
  }
  return ranges;
}

std::size_t FileServer::peakConnections() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->peak;
}

}  // namespace standins
