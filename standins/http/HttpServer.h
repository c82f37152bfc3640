#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "standins/http/CertificateAuthority.h"

namespace standins {

/// A request as the server received it.
struct HttpServerRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;
  /// The client's end of the connection, which tells connections apart.
  int remotePort = 0;

  /// The value of the first header of that name, in any case; empty without one.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

/// What the server answers.
struct HttpReply {
  enum class Fault {
    None,
    Silent,   // answers nothing until the server stops, or a 503 once its silences end
    CutBody,  // sends the head and half the body, then drops the connection
    Endless,  // sends the body chunked, without a size, again and again until the server stops
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Sends the body gzip-compressed, with "Content-Encoding: gzip".
  bool gzip = false;
  /// A wait before the answer, which a stop of the server ends.
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;

  /// A body gzip-compressed already, with its "Content-Encoding": `inflatedBytes` zero bytes, which are never held.
  static HttpReply gzipBomb(std::size_t inflatedBytes);
  /// A chunked body of `chunkBytes` bytes a chunk, with no end.
  static HttpReply endless(std::size_t chunkBytes);
};

/// An HTTP or, given a certificate, HTTPS server on a free loopback port, answering from routes on threads of its
/// own. Unrouted requests get a 404. Any thread may configure it and read its log while it runs.
class HttpServer {
public:
  using Handler = std::function<HttpReply(const HttpServerRequest&)>;

  HttpServer();
  explicit HttpServer(const CertificateAuthority::Issued& certificate);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// "http://127.0.0.1:PORT" or "https://..." without a trailing "/".
  std::string url() const;
  int port() const { return m_port; }

  /// Answers `method` on `path` (without its query), also when the request names a whole URL as a proxy is asked.
  /// HEAD follows the GET route.
  void route(const std::string& method, const std::string& path, Handler handler);
  /// Answers with the replies in turn; the last one repeats.
  void script(const std::string& method, const std::string& path, std::vector<HttpReply> replies);
  /// Ends the silent answers under way: each is answered 503. Those that come later are silent again.
  void endSilences();
  /// Sends each body at no more than this many bytes a second; 0 for no limit.
  void setThrottle(std::size_t bytesPerSecond);

  std::vector<HttpServerRequest> requests() const;
  std::size_t requestCount() const;

private:
  struct State;
  void start();

  std::shared_ptr<State> m_state;
  int m_port = 0;
  bool m_secure = false;
};

/// `text` compressed as gzip data.
std::string gzipCompress(const std::string& text);

}  // namespace standins
