#include "os/Stop.h"

#include <utility>

namespace os {
namespace {

// A plain pointer: a thread-local with a destructor would keep the library from being unloaded.
thread_local const std::stop_token* currentToken = nullptr;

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
