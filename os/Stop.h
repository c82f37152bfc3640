#pragma once

#include <stop_token>

namespace os {

/// Whether the owner of the calling thread has asked it to stop. From then on every wait of this layer (sleeps,
/// conditions, descriptors, HTTP) returns at once on this thread.
bool stopRequested();

/// The calling thread's token; an empty one on a thread that nobody can stop.
std::stop_token stopToken();

/// Makes `token` the calling thread's for a scope. Without a token it shields clean-up work from a stop.
class StopScope {
public:
  explicit StopScope(std::stop_token token = {});
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

private:
  std::stop_token m_token;
  const std::stop_token* m_outer;
};

}  // namespace os
