#pragma once

#include <array>
#include <cstdint>
#include <string_view>

/// Fills 33 bytes with 32 characters that tell this machine, and a zero byte: a header and digests of the MAC
/// address and of the serial. A machine with neither gets a random signature, new in each call. Never fails.
bool GenerateMachineSignature(char* signature);

/// The signature's digest: MD5 with its words read and written most significant byte first.
std::array<std::uint8_t, 16> signatureDigest(std::string_view bytes);
