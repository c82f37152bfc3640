#pragma once

#include <cstdint>
#include <string>

/// The framing shared with the launcher: a 12-byte header {type, id, dataSize} in host byte order, then the text and
/// one NUL byte.
namespace CommunicationBridge {

inline constexpr std::uint32_t kXmlMessagePacket = 10;
inline constexpr std::uint32_t kErrorPacket = 4;
/// The type of the packet that a read finds when nothing is queued, and the id of every packet made on this side.
inline constexpr std::uint32_t kNoPacket = 0xFFFF;
inline constexpr std::uint32_t kPacketId = 0xFFFF;
/// The largest dataSize either side accepts: the text and its NUL.
inline constexpr std::uint32_t kMaxDataSize = 409600;
inline constexpr std::size_t kHeaderSize = 12;

struct CBPacket {
  std::uint32_t type = kNoPacket;
  std::uint32_t id = kPacketId;
  std::uint32_t dataSize = 0;  // the text's length + 1
  std::string data;
};

/// Which end of the pair this process is: 1 and 2 read "<base>_IN" and write "<base>_OUT", 3 and 4 the reverse.
enum PipeContext : int {
  PIPE_CONTEXT_CLIENT = 1,
  PIPE_CONTEXT_CLIENT_ALT = 2,
  PIPE_CONTEXT_SERVER = 3,
  PIPE_CONTEXT_SERVER_ALT = 4,
};

}  // namespace CommunicationBridge
