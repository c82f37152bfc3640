#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;

namespace {

/// The text of the first `<name>` element of `xml`; "" without one.
std::string element(const std::string& xml, const std::string& name) {
  const auto open = xml.find("<" + name + ">");
  if (open == std::string::npos) return "";
  const auto start = open + name.size() + 2;
  return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

/// The answer to the request `id`.
std::string answer(const std::string& id, const std::string& api, const std::string& status, const std::string& data,
                   const std::string& subErrorCode = "") {
  return "<response><id>" + id + "</id><api>" + api + "</api><status>" + status + "</status><data>" + data +
         "</data><errorCode>" + (subErrorCode.empty() ? "" : "pallotError") + "</errorCode><subErrorCode>" +
         subErrorCode + "</subErrorCode></response>";
}

/// An identity extension that holds a signed-in user and fails every profile request with sub-code 105, carrying
/// `retryAfter` on the first five. Asynchronous answers arrive later, from a thread of its own, which `stop` ends
/// before the host finalises the library.
class FailingIdentityExtension {
public:
  FailingIdentityExtension(Host& host, std::string retryAfter)
      : m_host(host), m_retryAfter(std::move(retryAfter)), m_thread([this] { deliver(); }) {
    host.respond("PALLOTW_REQUEST_MSG", [this](const HostMessage& request) { return answerRequest(request); });
  }
  ~FailingIdentityExtension() { stop(); }

  void stop() {
    {
      const std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  std::size_t profileRequests() const { return m_profileRequests; }
  std::size_t delivered() const { return m_delivered; }

private:
  std::string answerRequest(const HostMessage& request) {
    const std::string api = element(request.xmlData, "api");
    const std::string id = element(request.xmlData, "id");
    if (!request.isAsync) {
      if (api == "HasDeviceToken") return answer(id, api, "success", "<deviceTokenPresent>true</deviceTokenPresent>");
      if (api == "GetCurrentUserGUID") return answer(id, api, "success", "<userGUID>user-1@norvu.test</userGUID>");
      return answer(id, api, "success", "");
    }
    if (api == "GetTollanProfile") {
      const std::size_t count = ++m_profileRequests;
      const std::string body = count <= 5 ? R"({"Retry-After":")" + m_retryAfter + "\"}" : "{}";
      const std::lock_guard lock(m_mutex);
      m_queue.push_back(answer(id, api, "failure", "<profileData>" + body + "</profileData>", "105"));
      m_changed.notify_all();
    }
    return "";
  }

  void deliver() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      const std::string next = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      m_host.send(HostMessage::toLibrary("PALLOTW_RESPONSE_MSG", next));
      ++m_delivered;
      lock.lock();
    }
  }

  Host& m_host;
  const std::string m_retryAfter;
  std::atomic<std::size_t> m_profileRequests = 0;
  std::atomic<std::size_t> m_delivered = 0;
  std::mutex m_mutex;  // guards the queue and the flag
  std::condition_variable m_changed;
  std::deque<std::string> m_queue;
  bool m_stopping = false;
  std::thread m_thread;
};

class SignInRetryTest : public RootTest {
protected:
  Host host;
};

// Through the C interface: start-up signs the stored user in; the profile request fails five times with a wait of
// 30 ms and is retried each time; the sixth failure, without a wait, shows the identity error dialog.
TEST_F(SignInRetryTest, AFailingProfileRequestIsRetriedFiveTimesThenTheDialogShows) {
  FailingIdentityExtension identity(host, "30");
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(host.waitForMessage("ShowTollanErrorDialog", 30s).has_value());
  EXPECT_EQ(identity.profileRequests(), 6U);
  for (const auto& line : host.logLines()) EXPECT_EQ(line.text.find("Retry-After\":\"30"), std::string::npos);
  identity.stop();
  ASSERT_EQ(host.finalize(), 0);
}

// `finalize` while the retry thread waits ends it at once, and the library starts again.
TEST_F(SignInRetryTest, FinalizeDuringARetryWaitIsClean) {
  FailingIdentityExtension identity(host, "600000");
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  ASSERT_TRUE(eventually([&] { return identity.delivered() == 1 && host.logged("beginAutoRetry thread started"); }));
  identity.stop();
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_EQ(identity.profileRequests(), 1U);
  EXPECT_TRUE(host.logged("beginAutoRetry thread terminated"));
  ASSERT_EQ(host.initialize(), 0);
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
