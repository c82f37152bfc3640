#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standins {

/// The maker's update service, standing in for the real one without any rights of its own: asked through the
/// elevation extension ("sendMessageToService") to create the launcher process, it starts the launcher installed
/// with the desktop app as the current user, with the arguments it was given, and answers later through
/// `deliver` with "onSelfUpdateServiceResponse". Any thread may call it.
class UpdateService {
public:
  enum class Behaviour {
    Starts,  // starts the launcher and answers success
    Fails,   // starts nothing and answers a failure
    Silent,  // starts nothing and never answers
  };
  using Deliver = std::function<void(const std::string& answerXml)>;

  explicit UpdateService(Deliver deliver) : m_deliver(std::move(deliver)) {}

  /// Acts on one request; the reply is the request's immediate one, which the library does not read.
  std::string request(const std::string& requestXml);
  void setBehaviour(Behaviour behaviour);
  /// The arguments of each launcher process it was asked for, in order.
  std::vector<std::vector<std::string>> launches() const;

private:
  Deliver m_deliver;
  mutable std::mutex m_mutex;  // guards what follows; never held while a process starts or an answer goes out
  Behaviour m_behaviour = Behaviour::Starts;
  std::vector<std::vector<std::string>> m_launches;
};

}  // namespace standins
