#include "platform/threads/ForeignCall.h"

namespace TamselUtils {

namespace {

// Initial-exec, like every thread-local of the library: the host's threads reach it without a lazily made block.
[[gnu::tls_model("initial-exec")]] thread_local ForeignCallGate* tGate = nullptr;

}  // namespace

ForeignCallGate::Scope::Scope(ForeignCallGate& gate) : m_gate(gate), m_outer(tGate) {
  tGate = &gate;
}

ForeignCallGate::Scope::~Scope() {
  tGate = m_outer;
  const std::lock_guard lock(m_gate.m_mutex);
  m_gate.m_ended = true;
}

bool ForeignCallGate::leaveIfInside() {
  const std::lock_guard lock(m_mutex);
  if (m_inside > 0) {
    m_left = true;
    return true;
  }
  m_closed = true;
  return false;
}

bool ForeignCallGate::hasEnded() const {
  const std::lock_guard lock(m_mutex);
  return m_ended;
}

bool ForeignCallGate::enter() {
  ForeignCallGate* gate = tGate;
  if (!gate) return true;
  const std::lock_guard lock(gate->m_mutex);
  if (gate->m_closed) return false;
  ++gate->m_inside;
  return true;
}

void ForeignCallGate::returned() {
  ForeignCallGate* gate = tGate;
  if (!gate) return;
  const std::lock_guard lock(gate->m_mutex);
  --gate->m_inside;
  if (gate->m_left) throw Left{};
}

}  // namespace TamselUtils
