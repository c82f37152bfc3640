#include "standins/http/ListeningServer.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace standins {

void listenWithWorkers(httplib::Server& server, std::thread& thread, std::size_t workers) {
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
