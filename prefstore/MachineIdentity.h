#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The two machine facts behind the store's value keys. Settings can replace or remove either.

/// The platform serial: trimmed, 1 to 23 characters. Nothing when there is none.
std::optional<std::string> machineSerial();

/// The MAC address of the interface of the default route. Nothing when there is none.
std::optional<std::array<std::uint8_t, 6>> machineMacAddress();
