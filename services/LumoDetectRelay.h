#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/Descriptor.h"
#include "platform/logging/Log.h"
#include "services/DetectConnectionBudget.h"

/// The byte relay of the two relay listeners: a connection to the remote detect endpoint, and the two pumps that
/// copy bytes unchanged between it and a browser's connection.
namespace LumoDetectRelay {

/// A connected socket to the remote detect endpoint (a setting, on its port), or to `fallbackHost` when the
/// endpoint's name cannot be resolved; an empty descriptor on failure. The connect ends early when the calling
/// thread is asked to stop.
os::Descriptor createConnectSocket(const Log& log, const std::string& fallbackHost);

/// A browser's socket, the remote's, and their share of the listeners' budget.
struct Connection {
  os::Descriptor client;
  os::Descriptor remote;
  std::shared_ptr<DetectConnectionBudget::Ticket> ticket;
};
/// What a relayed connection holds: its two sockets, and the wake-up descriptor of each pump's wait.
constexpr std::size_t kDescriptorsPerConnection = 4;

/// A client thread's work: relays the connection unless it was asked to give way first, gives its share back once
/// both sockets are closed, then calls `done`.
std::function<void()> clientThread(const Log& log, Connection connection,
                                   std::optional<std::chrono::milliseconds> lifetime, std::function<void()> done);

/// Relays between the two sockets until both directions have ended, or, with a `lifetime`, until it has passed;
/// also when the calling thread is asked to stop. A direction ends when its sender ends its side or a send fails,
/// and its end is passed on as a half-close. Once the browser's side has ended, a remote that stays silent for a
/// while is cut, and the browser's connection reset, so that it cannot take the cut for the end of an answer. Then
/// shuts the remote socket down and closes the browser's socket, then the remote one. `heard` is called for each
/// chunk relayed, either way.
void relay(
    const Log& log, os::Descriptor client, os::Descriptor remote, std::optional<std::chrono::milliseconds> lifetime,
    const std::function<void()>& heard = [] {});

}  // namespace LumoDetectRelay
