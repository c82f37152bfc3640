#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

namespace TamselUtils {

/// Codes the layout of LZMA2-coded archive entries: one property byte, then a raw LZMA2 stream up to its end marker.
/// The decoded size is known from elsewhere. Decoding writes block by block straight into the caller's buffer, which
/// must hold the whole decoded data. One thread at a time.
class LZMAHelper {
public:
  LZMAHelper();
  ~LZMAHelper();
  LZMAHelper(const LZMAHelper&) = delete;
  LZMAHelper& operator=(const LZMAHelper&) = delete;

  /// Uses the first property byte only. False for a property byte out of range or when the coder cannot start.
  bool initDecoder(const unsigned char* properties, unsigned char* output, size_t outputSize);
  /// Decodes one input block into the output buffer, up to `outputLimit` bytes from its start. 0 on success, with
  /// `decodedTotal` the bytes decoded since `initDecoder`; 1 when the block made no progress; else the coder's error.
  int decodeLZMA2(const unsigned char* input, size_t length, size_t outputLimit, uint32_t& decodedTotal);
  /// Whether the stream's end marker has been decoded.
  bool finished() const;
  bool exitDecoder();

  static bool encodeStreamWithLZMA2(std::istream& input, std::ostream& output);
  static bool encodeFileWithLZMA2(const char* inputPath, const char* outputPath);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace TamselUtils
