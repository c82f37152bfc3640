#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ExternalGateway.h"
#include "include/hearthcore.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

/// Stands in for the host's send callback in unit tests: records each message and answers it through `reply`.
/// One at a time; any thread may send.
class FakeHost {
public:
  struct Sent {
    std::string targetType, targetID, targetVersion, targetInstanceID;
    std::string sourceID, sourceVersion, sourceInstanceID;
    std::string message, xmlData;
    bool isAsync = false;
    bool enableLog = true;
    bool mainThread = false;
  };

  FakeHost() {
    current() = this;
    structure.sendMessageFn = &send;
  }
  ~FakeHost() { current() = nullptr; }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  /// Gives `gateway` the library's own identity, as the host's command line names it, and makes this host its peer.
  void serve(ExternalGateway& gateway, const std::string& instanceID = "own-1", const std::string& version = "1.0") {
    std::string arguments = XmlBuilder("CommandLineArguments")
                                .add("appletID", "ZetHearth_core")
                                .add("appletVersion", version)
                                .add("appletInstanceID", instanceID)
                                .str();
    gateway.initialize(arguments);
    gateway.registerHost(&structure);
  }

  std::vector<Sent> sent() const {
    const std::lock_guard lock(m_mutex);
    return m_sent;
  }
  /// The messages of one name.
  std::vector<Sent> sent(const std::string& message) const {
    std::vector<Sent> matching;
    for (const Sent& one : sent()) {
      if (one.message == message) matching.push_back(one);
    }
    return matching;
  }
  /// The id of the last request of `api` sent to the identity extension; "" when none was.
  std::string identityRequestId(const std::string& api) const {
    std::string id;
    for (const Sent& one : sent("PALLOTW_REQUEST_MSG")) {
      const XmlReader request(one.xmlData);
      if (request.text("/request/api") == api) id = request.text("/request/id");
    }
    return id;
  }
  void clear() {
    const std::lock_guard lock(m_mutex);
    m_sent.clear();
  }

  /// How the host answers: "" until a test says otherwise. A test may replace it while other threads send.
  class Reply {
  public:
    using Function = std::function<std::string(const Sent&)>;

    Reply& operator=(Function function) {
      const std::lock_guard lock(m_mutex);
      m_function = std::move(function);
      return *this;
    }
    std::string operator()(const Sent& sent) const {
      Function function;
      {
        const std::lock_guard lock(m_mutex);
        if (m_closed || !m_function) return std::string();
        function = m_function;
        ++m_inFlight;
      }
      const std::string answer = function(sent);
      {
        const std::lock_guard lock(m_mutex);
        --m_inFlight;
      }
      m_returned.notify_all();
      return answer;
    }
    /// From here on every message is answered "", and what the function may use can go once this returns: the
    /// answers under way have been given. Not from within an answer.
    void close() {
      std::unique_lock lock(m_mutex);
      m_closed = true;
      m_returned.wait(lock, [this] { return m_inFlight == 0; });
    }

  private:
    mutable std::mutex m_mutex;  // guards the members, not the function's calls
    mutable std::condition_variable m_returned;
    Function m_function;
    mutable int m_inFlight = 0;
    bool m_closed = false;
  };
  Reply reply;
  InitializationStructure structure{};

private:
  static FakeHost*& current() {
    static FakeHost* host = nullptr;
    return host;
  }

  static const char* send(const MessageStruct* record, FreeReplyFn* freeOut) {
    FakeHost* host = current();
    const Sent sent{record->targetType, record->targetID,      record->targetVersion,    record->targetInstanceID,
                    record->sourceID,   record->sourceVersion, record->sourceInstanceID, record->message,
                    record->xmlData,    record->isAsync,       record->enableLog,        record->mainThread};
    {
      const std::lock_guard lock(host->m_mutex);
      host->m_sent.push_back(sent);
    }
    const std::string answer = host->reply(sent);
    *freeOut = [](const void* reply) {
      std::free(const_cast<void*>(reply));
      return true;
    };
    return strdup(answer.c_str());
  }

  mutable std::mutex m_mutex;  // guards m_sent
  std::vector<Sent> m_sent;
};
