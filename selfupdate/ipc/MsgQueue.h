#pragma once

#include <cstddef>
#include <deque>

#include "selfupdate/ipc/CommunicationBridge.h"

/// A first-in-first-out queue of packets without a size limit. One lock, shared by every queue of the process, is
/// held for the whole of each operation, so a packet is never seen half moved.
class MsgQueue {
public:
  /// Copies the packet to the back; always true.
  bool push(const CommunicationBridge::CBPacket& packet);
  /// Moves the front packet into `packet`; false when the queue is empty.
  bool pop(CommunicationBridge::CBPacket& packet);
  /// Always true.
  bool clearQueue();
  /// The packets queued now.
  std::size_t size() const;

private:
  std::deque<CommunicationBridge::CBPacket> m_packets;  // guarded by the shared queue lock
};
