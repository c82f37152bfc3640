#include "os/Stop.h"

#include <utility>

namespace os {
namespace {

// A plain pointer: a thread-local with a destructor would keep the library from being unloaded. Initial-exec, in the
// static TLS that the loader keeps for libraries opened late: a lazily made per-thread block, reached through
// __tls_get_addr, is left behind in the host's threads when it unloads us, and leak checkers scanning it at exit
// crash.
[[gnu::tls_model("initial-exec")]] thread_local const std::stop_token* currentToken = nullptr;

}  // namespace

bool stopRequested() {
  return currentToken && currentToken->stop_requested();
}

std::stop_token stopToken() {
  return currentToken ? *currentToken : std::stop_token{};
}

StopScope::StopScope(std::stop_token token)
    : m_token(std::move(token)), m_outer(std::exchange(currentToken, &m_token)) {}

StopScope::~StopScope() {
  currentToken = m_outer;
}

}  // namespace os
