#include "selfupdate/ipc/MsgQueue.h"

#include <mutex>

namespace {

// "edt.CB.messageQueue": one lock for all queues.
std::mutex& queueLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

bool MsgQueue::push(const CommunicationBridge::CBPacket& packet) {
  const std::lock_guard lock(queueLock());
  m_packets.push_back(packet);
  return true;
}

bool MsgQueue::pop(CommunicationBridge::CBPacket& packet) {
  const std::lock_guard lock(queueLock());
  if (m_packets.empty()) return false;
  packet = std::move(m_packets.front());
  m_packets.pop_front();
  return true;
}

bool MsgQueue::clearQueue() {
  const std::lock_guard lock(queueLock());
  m_packets.clear();
  return true;
}

std::size_t MsgQueue::size() const {
  const std::lock_guard lock(queueLock());
  return m_packets.size();
}
