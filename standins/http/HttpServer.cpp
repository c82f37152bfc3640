#include "standins/http/HttpServer.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/strings/Text.h"
#include "standins/http/ListeningServer.h"

namespace standins {
namespace {

constexpr std::size_t kThrottleChunk = 16 * 1024;

/// The path of an absolute target too ("http://host/p", as a proxy is asked), so that the server can play a proxy.
std::string routePath(const std::string& path) {
  const size_t scheme = path.find("://");
  if (path.starts_with('/') || scheme == std::string::npos) return path;
  const size_t slash = path.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : path.substr(slash);
}

}  // namespace

std::string HttpServerRequest::header(const std::string& name) const {
  const auto found =
      std::ranges::find_if(headers, [&](const auto& header) { return equalIgnoringCase(header.first, name); });
  return found == headers.end() ? "" : found->second;
}

bool HttpServerRequest::hasHeader(const std::string& name) const {
  return std::ranges::any_of(headers, [&](const auto& header) { return equalIgnoringCase(header.first, name); });
}

std::string gzipCompress(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string compressed(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

HttpReply HttpReply::gzipBomb(std::size_t inflatedBytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1024 * 1024, '\0');
  std::string compressed;
  std::string piece(64 * 1024, '\0');
  for (std::size_t left = inflatedBytes;;) {
    const std::size_t now = std::min(left, zeros.size());
    left -= now;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(now);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(piece.data());
      stream.avail_out = static_cast<uInt>(piece.size());
      deflate(&stream, flush);
      compressed.append(piece, 0, piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&stream);
  HttpReply reply;
  reply.headers = {{"Content-Encoding", "gzip"}};
  reply.body = std::move(compressed);
  return reply;
}

HttpReply HttpReply::endless(std::size_t chunkBytes) {
  HttpReply reply;
  reply.body = std::string(chunkBytes, 'x');
  reply.fault = Fault::Endless;
  return reply;
}

struct HttpServer::State {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  mutable std::mutex mutex;  // guards the fields below; never held while answering
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<HttpServerRequest> log;
  std::size_t bytesPerSecond = 0;
  std::size_t silencesEnded = 0;  // how many times the silences under way were ended

  /// Waits for `duration`; false when the server stops first.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    HttpServerRequest record{request.method, request.target, request.path, {}, request.body, request.remote_port};
    for (const auto& [name, value] : request.headers) {
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        record.headers.emplace_back(name, value);
      }
    }
    Handler handler;
    std::size_t throttle = 0;
    {
      const std::lock_guard lock(mutex);
      log.push_back(record);
      const std::string method = request.method == "HEAD" ? "GET" : request.method;
      if (const auto found = routes.find({method, routePath(request.path)}); found != routes.end()) {
        handler = found->second;
      }
      throttle = bytesPerSecond;
    }
    HttpReply reply = handler ? handler(record) : HttpReply{404, {}, "not found"};
    // A partial answer that the handler made is sent as it stands: cut again by the Range header, its body would be
    // read from offsets that it does not have.
    if (reply.status == 206) const_cast<httplib::Request&>(request).ranges.clear();
    if (reply.delay > std::chrono::milliseconds(0) && !pause(reply.delay)) return;
    if (reply.fault == HttpReply::Fault::Silent) {
      std::unique_lock lock(mutex);
      const std::size_t ended = silencesEnded;
      if (stopped.wait_for(lock, std::chrono::hours(1), [&] { return stopping || silencesEnded != ended; }) &&
          !stopping) {
        response.status = 503;
      }
      return;
    }

    response.status = reply.status;
    std::string contentType = "text/plain";
    for (const auto& [name, value] : reply.headers) {
      if (equalIgnoringCase(name, "Content-Type")) {
        contentType = value;
      } else {
        response.set_header(name, value);
      }
    }
    auto body = std::make_shared<std::string>(reply.gzip ? gzipCompress(reply.body) : reply.body);
    if (reply.gzip) response.set_header("Content-Encoding", "gzip");
    if (body->empty()) return;
    if (reply.fault == HttpReply::Fault::Endless) {
      response.set_chunked_content_provider(contentType, [this, body](size_t, httplib::DataSink& sink) {
        return sink.write(body->data(), body->size()) && pause(std::chrono::milliseconds(10));
      });
      return;
    }
    const bool cut = reply.fault == HttpReply::Fault::CutBody;
    // A provider, so that the server neither compresses the body again nor sends it all at once.
    response.set_content_provider(body->size(), contentType,
                                  [this, body, cut, throttle](size_t offset, size_t length, httplib::DataSink& sink) {
                                    if (cut && offset >= body->size() / 2) return false;
                                    size_t chunk = std::min(length, throttle ? kThrottleChunk : length);
                                    if (cut) chunk = std::min(chunk, body->size() / 2 - offset);
                                    if (!sink.write(body->data() + offset, chunk)) return false;
                                    if (throttle) return pause(std::chrono::milliseconds(chunk * 1000 / throttle));
                                    return true;
                                  });
  }
};

HttpServer::HttpServer() : m_state(std::make_shared<State>()) {
  m_state->server = std::make_unique<httplib::Server>();
  start();
}

HttpServer::HttpServer(const CertificateAuthority::Issued& certificate)
    : m_state(std::make_shared<State>()), m_secure(true) {
  m_state->server =
      std::make_unique<httplib::SSLServer>(certificate.certificateFile.c_str(), certificate.keyFile.c_str());
  start();
}

void HttpServer::start() {
  prepareServerLibrary();
  httplib::Server& server = *m_state->server;
  if (!server.is_valid()) throw std::runtime_error("cannot create the test server");
  const auto answer = [state = m_state.get()](const httplib::Request& request, httplib::Response& response) {
    state->answer(request, response);
  };
  const std::string any = ".*";
  server.Get(any, answer)
      .Post(any, answer)
      .Put(any, answer)
      .Patch(any, answer)
      .Delete(any, answer)
      .Options(any, answer);
  m_port = server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind the test server");
  listenWithWorkers(server, m_state->thread);
}

HttpServer::~HttpServer() {
  {
    const std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stopped.notify_all();
  m_state->server->stop();
  if (m_state->thread.joinable()) m_state->thread.join();
}

std::string HttpServer::url() const {
  return std::string(m_secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void HttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  const std::lock_guard lock(m_state->mutex);
  m_state->routes[{method, path}] = std::move(handler);
}

void HttpServer::script(const std::string& method, const std::string& path, std::vector<HttpReply> replies) {
  if (replies.empty()) throw std::invalid_argument("a script needs a reply");
  auto turn = std::make_shared<std::atomic<std::size_t>>(0);
  route(method, path, [replies = std::move(replies), turn](const HttpServerRequest&) {
    return replies[std::min(turn->fetch_add(1), replies.size() - 1)];
  });
}

void HttpServer::endSilences() {
  {
    const std::lock_guard lock(m_state->mutex);
    ++m_state->silencesEnded;
  }
  m_state->stopped.notify_all();
}

void HttpServer::setThrottle(std::size_t bytesPerSecond) {
  const std::lock_guard lock(m_state->mutex);
  m_state->bytesPerSecond = bytesPerSecond;
}

std::vector<HttpServerRequest> HttpServer::requests() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->log;
}

std::size_t HttpServer::requestCount() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->log.size();
}

}  // namespace standins
