#pragma once

#include <httplib.h>

#include <cstddef>
#include <thread>

namespace standins {

/// Makes the server library's own shared state once, before any server of the process runs (see the definition).
/// `listenWithWorkers` calls it; a server that registers its handlers earlier may call it first.
void prepareServerLibrary();

/// Runs `server`, bound already, on `thread` with a pool of `workers`, and returns once it runs and all its workers
/// exist, so that a test that counts the process's threads afterwards finds them in its first count.
void listenWithWorkers(httplib::Server& server, std::thread& thread,
                       std::size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT);

}  // namespace standins
