#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "os/Descriptor.h"
#include "platform/logging/Log.h"

/// The byte relay of the two relay listeners: a connection to the remote detect endpoint, and the two pumps that
/// copy bytes unchanged between it and a browser's connection.
namespace LumoDetectRelay {

/// A connected socket to the remote detect endpoint (a setting, on its port), or to `fallbackHost` when the
/// endpoint's name cannot be resolved; an empty descriptor on failure. The connect ends early when the calling
/// thread is asked to stop.
os::Descriptor createConnectSocket(const Log& log, const std::string& fallbackHost);

/// Relays between the two sockets until either direction has ended, or, with a `lifetime`, until it has passed;
/// also when the calling thread is asked to stop. Then shuts the remote socket down and closes the browser's
/// socket, then the remote one.
void relay(const Log& log, os::Descriptor client, os::Descriptor remote,
           std::optional<std::chrono::milliseconds> lifetime);

}  // namespace LumoDetectRelay
