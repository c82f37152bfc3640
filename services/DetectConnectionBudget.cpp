#include "services/DetectConnectionBudget.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

#include "os/Immortal.h"

namespace {

// How long a new connection waits for the ones that give way to it to be gone.
constexpr std::chrono::milliseconds kLeavingWait = 1s;
// A limit too large to be a real one ("unlimited") counts as this.
constexpr rlim_t kLargestLimit = 1 << 20;

}  // namespace

DetectConnectionBudget::Ticket::Ticket(DetectConnectionBudget& budget, std::shared_ptr<Share> share)
    : m_budget(budget), m_share(std::move(share)) {}

DetectConnectionBudget::Ticket::~Ticket() {
  m_budget.release(m_share);
}

void DetectConnectionBudget::Ticket::heard() {
  m_share->lastHeard = os::Clock::now().time_since_epoch().count();
  m_share->heard = true;
}

bool DetectConnectionBudget::Ticket::evicted() const {
  const std::lock_guard lock(m_budget.m_mutex);
  return m_share->evicted;
}

DetectConnectionBudget& DetectConnectionBudget::shared() {
  static os::Immortal<DetectConnectionBudget> budget;
  return *budget;
}

std::size_t DetectConnectionBudget::descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = 1024;
  return static_cast<std::size_t>(std::min(limit.rlim_cur, kLargestLimit)) / 4;
}

std::size_t DetectConnectionBudget::connections() const {
  const std::lock_guard lock(m_mutex);
  return m_shares.size();
}

bool DetectConnectionBudget::fits(std::size_t descriptors, bool includeEvicted) const {
  const std::size_t limit = descriptorLimit();
  if (includeEvicted) {
    return m_shares.size() < kMaxConnections + kLeavingConnections && m_allDescriptors + descriptors <= limit;
  }
  const std::size_t leaving = std::min(limit / 8, kLeavingConnections * 2);
  return m_liveConnections < kMaxConnections && m_liveDescriptors + descriptors + leaving <= limit;
}

bool DetectConnectionBudget::evictOne() {
  const os::Clock::Duration::rep liveSince = (os::Clock::now() - kLiveFor).time_since_epoch().count();
  std::shared_ptr<Share> idle;
  std::shared_ptr<Share> chosen;
  for (const std::shared_ptr<Share>& share : m_shares) {
    if (share->evicted) continue;
    if (share->heard) {
      // Pages that said a word on every connection would otherwise hold the budget for as long as they like.
      if (!idle && share->lastHeard < liveSince) idle = share;
      continue;
    }
    // Bytes that have come but are not read yet count as heard.
    char byte = 0;
    if (::recv(share->client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      share->lastHeard = os::Clock::now().time_since_epoch().count();
      share->heard = true;
      continue;
    }
    chosen = share;
    break;
  }
  if (!chosen) chosen = idle;
  if (!chosen) return false;
  chosen->evicted = true;
  --m_liveConnections;
  m_liveDescriptors -= chosen->descriptors;
  chosen->evict();
  return true;
}

std::unique_ptr<DetectConnectionBudget::Ticket> DetectConnectionBudget::admit(int client, std::size_t descriptors,
                                                                              std::function<void()> evict) {
  std::unique_lock lock(m_mutex);
  while (!fits(descriptors, false)) {
    if (!evictOne()) return nullptr;
  }
  if (!m_released.waitFor(lock, kLeavingWait, [&] { return fits(descriptors, true); })) return nullptr;
  auto share = std::make_shared<Share>();
  share->client = client;
  share->descriptors = descriptors;
  share->evict = std::move(evict);
  m_shares.push_back(share);
  ++m_liveConnections;
  m_liveDescriptors += descriptors;
  m_allDescriptors += descriptors;
  return std::make_unique<Ticket>(*this, std::move(share));
}

void DetectConnectionBudget::release(const std::shared_ptr<Share>& share) {
  {
    const std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find(m_shares, share);
    if (found == m_shares.end()) return;
    m_shares.erase(found);
    if (!share->evicted) {
      --m_liveConnections;
      m_liveDescriptors -= share->descriptors;
    }
    m_allDescriptors -= share->descriptors;
  }
  m_released.notifyAll();
}
