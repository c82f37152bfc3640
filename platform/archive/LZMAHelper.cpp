#include "platform/archive/LZMAHelper.h"

#include <lzma.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace TamselUtils {

namespace {

constexpr unsigned char kLargestProperty = 40;
constexpr size_t kEncodeBlock = 1 << 16;

/// The dictionary size that an LZMA2 property byte stands for.
uint32_t dictionarySizeOf(unsigned char property) {
  if (property == kLargestProperty) return UINT32_MAX;
  return (2u | (property & 1u)) << (property / 2 + 11);
}

}  // namespace

struct LZMAHelper::State {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_options_lzma options{};
  unsigned char* output = nullptr;
  size_t outputSize = 0;
  bool finished = false;
};

LZMAHelper::LZMAHelper() = default;

LZMAHelper::~LZMAHelper() {
  exitDecoder();
}

bool LZMAHelper::initDecoder(const unsigned char* properties, unsigned char* output, size_t outputSize) {
  exitDecoder();
  if (!properties || properties[0] > kLargestProperty) return false;
  auto state = std::make_unique<State>();
  // The whole output is at hand, so the coder needs no dictionary larger than it.
  const uint64_t needed = std::max<uint64_t>(outputSize, LZMA_DICT_SIZE_MIN);
  state->options.dict_size = static_cast<uint32_t>(std::min<uint64_t>(dictionarySizeOf(properties[0]), needed));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &state->options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_decoder(&state->stream, filters) != LZMA_OK) return false;
  state->output = output;
  state->outputSize = outputSize;
  m_state = std::move(state);
  return true;
}

int LZMAHelper::decodeLZMA2(const unsigned char* input, size_t length, size_t outputLimit, uint32_t& decodedTotal) {
  if (!m_state) return LZMA_PROG_ERROR;
  lzma_stream& stream = m_state->stream;
  const size_t limit = std::min(outputLimit, m_state->outputSize);
  const uint64_t position = stream.total_out;
  if (position > limit) return 1;

  stream.next_in = input;
  stream.avail_in = length;
  stream.next_out = m_state->output + position;
  stream.avail_out = limit - position;
  lzma_ret result;
  while (!m_state->finished && stream.avail_in > 0) {
    const size_t before = stream.avail_in;
    const uint64_t written = stream.total_out;
    result = lzma_code(&stream, LZMA_RUN);
    if (result == LZMA_STREAM_END) {
      m_state->finished = true;
    } else if (result == LZMA_BUF_ERROR) {
      break;  // no room and no progress
    } else if (result != LZMA_OK) {
      return result;
    } else if (stream.avail_in == before && stream.total_out == written) {
      break;
    }
  }
  const bool consumedNothing = stream.avail_in == length;
  const bool wroteNothing = stream.total_out == position;
  if (length > 0 && consumedNothing && wroteNothing) return 1;
  // Input left over: past the end marker, or beyond the output's room.
  if (stream.avail_in > 0) return 1;
  decodedTotal = static_cast<uint32_t>(stream.total_out);
  return 0;
}

bool LZMAHelper::finished() const {
  return m_state && m_state->finished;
}

bool LZMAHelper::exitDecoder() {
  if (m_state) lzma_end(&m_state->stream);
  m_state.reset();
  return true;
}

bool LZMAHelper::encodeStreamWithLZMA2(std::istream& input, std::ostream& output) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) return false;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  uint8_t property = 0;
  if (lzma_properties_encode(filters, &property) != LZMA_OK) return false;
  output.put(static_cast<char>(property));
  if (!output) return false;

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return false;
  std::vector<uint8_t> in(kEncodeBlock), out(kEncodeBlock);
  lzma_action action = LZMA_RUN;
  bool ok = true;
  while (ok) {
    if (stream.avail_in == 0 && action == LZMA_RUN) {
      input.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
      stream.next_in = in.data();
      stream.avail_in = static_cast<size_t>(input.gcount());
      if (input.bad()) ok = false;
      if (input.eof()) action = LZMA_FINISH;
    }
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, action);
    const size_t produced = out.size() - stream.avail_out;
    if (produced > 0 &&
        !output.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(produced))) {
      ok = false;
    }
    if (result == LZMA_STREAM_END) break;
    if (result != LZMA_OK) ok = false;
  }
  lzma_end(&stream);
  return ok && output.flush();
}

bool LZMAHelper::encodeFileWithLZMA2(const char* inputPath, const char* outputPath) {
  if (!inputPath || !outputPath) return false;
  std::ifstream input(inputPath, std::ios::binary);
  if (!input) return false;
  std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
  if (!output) return false;
  return encodeStreamWithLZMA2(input, output);
}

}  // namespace TamselUtils
