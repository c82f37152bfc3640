#include "standins/host/Broker.h"

#include <algorithm>
#include <utility>

#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace standins {

namespace {

constexpr const char* kRegisterMessage = "TESSEL.CmdCntr.registerMsg";
constexpr const char* kBroadcast = "Broadcast";

/// "launchAppEx" and its kin name the app the same way as their plain forms.
std::string plainName(const std::string& name) {
  return name.ends_with("Ex") ? name.substr(0, name.size() - 2) : name;
}

}  // namespace

Broker::Broker(Deliver deliver, std::size_t threads)
    : m_deliver(std::move(deliver)), m_workers(std::max<std::size_t>(threads, 1)) {
  for (std::size_t index = 0; index < m_workers.size(); ++index) {
    m_workers[index].thread = std::thread([this, index] { workerLoop(index); });
  }
}

Broker::~Broker() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (Worker& worker : m_workers) worker.thread.join();
}

std::string Broker::answer(const HostMessage& message) {
  if (message.message == kRegisterMessage && message.targetID.empty()) {
    std::vector<std::string> order;
    std::map<std::string, bool> types;
    const XmlReader registration(message.xmlData);
    for (const XmlNode& type : registration.nodes("/msgTypes/msgType")) {
      order.push_back(type.text());
      types[type.text()] = type.text("@sendMessageViaMainThread") == "true";
    }
    const std::lock_guard lock(m_mutex);
    m_registeredOrder[message.sourceID] = std::move(order);
    m_registrations[message.sourceID] = std::move(types);
    ++m_registrationCount[message.sourceID];
    m_inboxes[""].push_back(message);
    m_changed.notify_all();
    return "";
  }
  if (message.targetID.empty()) return answerQuery(message);

  if (message.targetID != kBroadcast) {
    store(message.targetID, message);
    if (message.targetID == Host::kLibraryApplet) sendToLibrary(message);
    return "";
  }
  store(kBroadcast, message);
  std::vector<std::string> listeners;
  bool toLibrary = false;
  {
    const std::lock_guard lock(m_mutex);
    for (const auto& [listener, types] : m_registrations) {
      if (listener == message.sourceID) continue;
      if (listener == Host::kLibraryApplet) {
        toLibrary = types.contains(message.message);
      } else {
        listeners.push_back(listener);
      }
    }
  }
  for (const std::string& listener : listeners) store(listener, message);
  if (toLibrary) sendToLibrary(message);
  return "";
}

std::string Broker::answerQuery(const HostMessage& message) {
  const std::string name = plainName(message.message);
  const bool launch = name == "launchApp";
  const std::string specifier = launch ? XmlReader(message.xmlData).text("/xmlData/specifier") : message.xmlData;
  const std::lock_guard lock(m_mutex);
  m_inboxes[""].push_back(message);
  m_changed.notify_all();
  const auto found = m_processes.find(specifier);
  if (found == m_processes.end()) return launch ? "0" : "";
  BrokerProcess& process = found->second;
  if (name == "getAppPath") return process.installed ? process.path : "";
  if (name == "isAppInstalled") return oneOrZero(process.installed);
  if (name == "isAppRunning") return oneOrZero(process.running);
  if (name == "getProcessId") return process.running ? std::to_string(process.pid) : "0";
  if (launch) {
    if (!process.installed) return "0";
    process.running = true;
    return "1";
  }
  return "";
}

void Broker::store(const std::string& target, const HostMessage& message) {
  {
    const std::lock_guard lock(m_mutex);
    m_inboxes[target].push_back(message);
  }
  m_changed.notify_all();
}

void Broker::forgetRecords() {
  const std::lock_guard lock(m_mutex);
  std::map<std::string, std::vector<HostMessage>>().swap(m_inboxes);
  std::vector<BrokerDelivery>().swap(m_delivered);
}

void Broker::addProcess(BrokerProcess process) {
  const std::lock_guard lock(m_mutex);
  const std::string specifier = process.specifier;
  m_processes[specifier] = std::move(process);
}

std::optional<BrokerProcess> Broker::process(const std::string& specifier) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_processes.find(specifier);
  if (found == m_processes.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, bool> Broker::registration(const std::string& sourceID) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_registrations.find(sourceID);
  return found == m_registrations.end() ? std::map<std::string, bool>{} : found->second;
}

int Broker::registrations(const std::string& sourceID) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_registrationCount.find(sourceID);
  return found == m_registrationCount.end() ? 0 : found->second;
}

std::vector<std::string> Broker::registeredOrder(const std::string& sourceID) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_registeredOrder.find(sourceID);
  return found == m_registeredOrder.end() ? std::vector<std::string>{} : found->second;
}

void Broker::registerListener(const std::string& sourceID, const std::vector<std::string>& types) {
  XmlBuilder registration("msgTypes");
  for (const std::string& type : types) registration.add("msgType", type);
  HostMessage message;
  message.targetType = "CmdCtr";
  message.sourceID = sourceID;
  message.message = kRegisterMessage;
  message.xmlData = registration.str();
  message.isAsync = true;
  answer(message);
}

std::vector<HostMessage> Broker::inbox(const std::string& target) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_inboxes.find(target);
  return found == m_inboxes.end() ? std::vector<HostMessage>{} : found->second;
}

std::optional<HostMessage> Broker::waitForDelivery(const std::string& target, const std::string& name,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  std::optional<HostMessage> found;
  m_changed.wait_for(lock, timeout, [&] {
    const auto inbox = m_inboxes.find(target);
    if (inbox == m_inboxes.end()) return false;
    const auto message =
        std::ranges::find_if(inbox->second, [&](const HostMessage& one) { return one.message == name; });
    if (message == inbox->second.end()) return false;
    found = *message;
    return true;
  });
  return found;
}

void Broker::sendToLibrary(HostMessage message) {
  message.targetType = "Applet";
  message.targetID = Host::kLibraryApplet;
  message.isAsync = true;
  {
    const std::lock_guard lock(m_mutex);
    const auto types = m_registrations.find(Host::kLibraryApplet);
    message.mainThread =
        types != m_registrations.end() && types->second.contains(message.message) && types->second.at(message.message);
    std::size_t worker = 0;
    if (!message.mainThread && m_workers.size() > 1) {
      worker = 1 + m_nextWorker++ % (m_workers.size() - 1);
    }
    m_workers[worker].queue.push_back(std::move(message));
  }
  m_changed.notify_all();
}

std::vector<BrokerDelivery> Broker::deliveredToLibrary() const {
  const std::lock_guard lock(m_mutex);
  return m_delivered;
}

bool Broker::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    return std::ranges::all_of(m_workers, [](const Worker& worker) { return worker.queue.empty() && !worker.busy; });
  });
}

void Broker::workerLoop(std::size_t index) {
  std::unique_lock lock(m_mutex);
  Worker& worker = m_workers[index];
  while (true) {
    m_changed.wait(lock, [&] { return m_stopping || !worker.queue.empty(); });
    if (m_stopping) return;
    HostMessage message = std::move(worker.queue.front());
    worker.queue.pop_front();
    worker.busy = true;
    lock.unlock();
    std::string reply = m_deliver(message);
    lock.lock();
    worker.busy = false;
    m_delivered.push_back({std::move(message), std::move(reply), std::this_thread::get_id()});
    m_changed.notify_all();
  }
}

}  // namespace standins
