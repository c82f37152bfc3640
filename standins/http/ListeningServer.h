#pragma once

#include <httplib.h>

#include <cstddef>
#include <thread>

namespace standins {

/// Runs `server`, bound already, on `thread` with a pool of `workers`, and returns once it runs and all its workers
/// exist, so that a test that counts the process's threads afterwards finds them in its first count.
void listenWithWorkers(httplib::Server& server, std::thread& thread,
                       std::size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

}  // namespace standins
