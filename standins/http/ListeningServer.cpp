#include "standins/http/ListeningServer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace standins {

/// The server library keeps state of its own, made by the first request that needs it. It comes without race
/// instrumentation, so the checker cannot see that later requests on other threads find it made. One request to a
/// throwaway server, whose threads are joined before any other server starts, makes that state first.
void prepareServerLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    httplib::Server server;
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    httplib::Client client("127.0.0.1", port);
    client.Get("/prepare?x=1", {{"Range", "bytes=0-1"}, {"Connection", "close"}});
    server.stop();
    listener.join();
  });
}

void listenWithWorkers(httplib::Server& server, std::thread& thread, std::size_t workers) {
  prepareServerLibrary();
  // The server makes its pool only once it listens, after it already says that it runs.
  auto pooled = std::make_shared<std::atomic<bool>>(false);
  server.new_task_queue = [workers, pooled] {
    auto* pool = new httplib::ThreadPool(workers);
    *pooled = true;
    return pool;
  };
  thread = std::thread([&server] { server.listen_after_bind(); });
  // Until it runs, a stop would not reach it.
  while (!server.is_running() || !*pooled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace standins
