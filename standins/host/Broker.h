#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standins/host/Host.h"

namespace standins {

/// A process that the broker can answer for: a sibling of the desktop app.
struct BrokerProcess {
  std::string specifier;  // as the queries and launches name it
  std::string path;
  bool installed = true;
  bool running = false;
  int pid = 0;
};

/// One message that the broker handed to the library, with the library's answer and the thread it went on.
struct BrokerDelivery {
  HostMessage message;
  std::string reply;
  std::thread::id thread;
};

/// The command-centre broker, standing in for the real one. The host hands it every message whose target type is
/// "CmdCtr". It keeps each sender's registration, routes deliveries by target id into the target's inbox, fans
/// "Broadcast" out to every other registered listener, and answers the app queries from the processes a test gives
/// it. What it delivers to the library goes out on threads of its own: the types registered for the main thread on
/// the first, the others spread over the rest. Any thread may call it; its lock is never held while the library runs.
class Broker {
public:
  using Deliver = std::function<std::string(const HostMessage&)>;

  /// `deliver` hands a message to the library and returns its answer.
  explicit Broker(Deliver deliver, std::size_t threads = 3);
  /// Stops and joins its threads; deliveries still queued are dropped.
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  /// What the host answers for a message to the broker.
  std::string answer(const HostMessage& message);

  void addProcess(BrokerProcess process);
  std::optional<BrokerProcess> process(const std::string& specifier) const;

  /// The types a sender registered, by name, with whether each is for the main thread; empty before it registered.
  std::map<std::string, bool> registration(const std::string& sourceID) const;
  /// How many registration messages the sender has sent, and the types in the order of its last one.
  int registrations(const std::string& sourceID) const;
  std::vector<std::string> registeredOrder(const std::string& sourceID) const;
  /// Registers a listener other than the library, as its process would.
  void registerListener(const std::string& sourceID, const std::vector<std::string>& types);

  /// Everything the broker has been sent for a target ("" for the broker itself), in order; a broadcast shows under
  /// "Broadcast" and in the inbox of each listener it reached.
  std::vector<HostMessage> inbox(const std::string& target) const;
  std::optional<HostMessage> waitForDelivery(const std::string& target, const std::string& name,
                                             std::chrono::milliseconds timeout = 10s);

  /// A message from a sibling to the library. It goes out on a thread of the broker, also when the library did not
  /// register its type.
  void sendToLibrary(HostMessage message);
  std::vector<BrokerDelivery> deliveredToLibrary() const;
  /// Forgets the inboxes and deliveries recorded so far, and the memory they held; registrations stay.
  void forgetRecords();
  /// Waits until no delivery to the library is queued or running.
  bool drain(std::chrono::milliseconds timeout = 10s);

private:
  struct Worker {
    std::deque<HostMessage> queue;
    bool busy = false;
    std::thread thread;
  };

  std::string answerQuery(const HostMessage& message);
  void store(const std::string& target, const HostMessage& message);
  void workerLoop(std::size_t index);

  const Deliver m_deliver;
  mutable std::mutex m_mutex;  // guards what follows
  std::condition_variable m_changed;
  std::map<std::string, std::vector<std::string>> m_registeredOrder;
  std::map<std::string, std::map<std::string, bool>> m_registrations;
  std::map<std::string, int> m_registrationCount;
  std::map<std::string, BrokerProcess> m_processes;
  std::map<std::string, std::vector<HostMessage>> m_inboxes;
  std::vector<BrokerDelivery> m_delivered;
  std::size_t m_nextWorker = 0;
  bool m_stopping = false;
  std::vector<Worker> m_workers;  // last: their threads use everything above
};

}  // namespace standins
