#include "platform/archive/LZMAHelper.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

// The LZMA decoder of the LZMA SDK, which decodes straight into a dictionary that its caller owns; the LZMA2 chunks
// around it are read here.
#include <lzma/LzmaDec.h>

// Defined by the SDK's decoder beside its declared interface: restarts the range coder of a new chunk, and resets the
// dictionary and the coder's state where asked.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

namespace TamselUtils {

namespace {

constexpr unsigned char kLargestProperty = 40;
constexpr size_t kEncodeBlock = 1 << 16;
constexpr unsigned kLargestLiteralBits = 4;  // lc + lp of an LZMA2 chunk
constexpr unsigned char kEndOfStream = 0x00;
constexpr unsigned char kStoredWithReset = 0x01;
constexpr unsigned char kStored = 0x02;
constexpr unsigned char kFirstLzmaControl = 0x80;

/// The dictionary size that an LZMA2 property byte stands for.
uint32_t dictionarySizeOf(unsigned char property) {
  if (property == kLargestProperty) return UINT32_MAX;
  return (2u | (property & 1u)) << (property / 2 + 11);
}

void* allocate(void*, size_t size) {
  return std::malloc(size);
}
void release(void*, void* address) {
  std::free(address);
}
ISzAlloc kPlainAllocator{allocate, release};

/// Where the reading of the chunk headers stands.
enum class Step { control, unpacked1, unpacked2, packed1, packed2, properties, stored, lzma, finished };

}  // namespace

struct LZMAHelper::State {
  CLzmaDec decoder{};
  bool probabilitiesAllocated = false;
  Step step = Step::control;
  unsigned char control = 0;
  uint32_t unpackedLeft = 0;  // of the current chunk
  uint32_t packedLeft = 0;
  bool dictionaryReset = false;  // the first chunk must reset the dictionary
  bool propertiesKnown = false;  // and the first LZMA chunk must bring its properties

  ~State() {
    if (probabilitiesAllocated) LzmaDec_FreeProbs(&decoder, &kPlainAllocator);
  }

  bool lzmaChunk() const { return control >= kFirstLzmaControl; }
  unsigned resetMode() const { return (control >> 5) & 3u; }

  /// Takes one header byte; false for a stream that cannot be LZMA2.
  bool header(unsigned char byte);
  /// Decodes what `input` holds of the current chunk, writing no further than `limit`; the SDK's result.
  SRes chunkData(const unsigned char*& input, size_t& length, size_t limit);
};

bool LZMAHelper::State::header(unsigned char byte) {
  switch (step) {
    case Step::control:
      control = byte;
      if (byte == kEndOfStream) {
        step = Step::finished;
      } else if (byte == kStoredWithReset || byte == kStored) {
        if (byte == kStored && !dictionaryReset) return false;
        if (byte == kStoredWithReset) {
          LzmaDec_InitDicAndState(&decoder, True, False);
          dictionaryReset = true;
        }
        unpackedLeft = 0;
        step = Step::unpacked1;
      } else if (lzmaChunk()) {
        if ((resetMode() < 3 && !dictionaryReset) || (resetMode() < 2 && !propertiesKnown)) return false;
        unpackedLeft = static_cast<uint32_t>(byte & 0x1Fu) << 16;
        step = Step::unpacked1;
      } else {
        return false;
      }
      return true;
    case Step::unpacked1:
      unpackedLeft |= static_cast<uint32_t>(byte) << 8;
      step = Step::unpacked2;
      return true;
    case Step::unpacked2:
      unpackedLeft = (unpackedLeft | byte) + 1;
      step = lzmaChunk() ? Step::packed1 : Step::stored;
      return true;
    case Step::packed1:
      packedLeft = static_cast<uint32_t>(byte) << 8;
      step = Step::packed2;
      return true;
    case Step::packed2:
      packedLeft = (packedLeft | byte) + 1;
      if (resetMode() >= 2) {
        step = Step::properties;
        return true;
      }
      LzmaDec_InitDicAndState(&decoder, False, resetMode() > 0);
      step = Step::lzma;
      return true;
    case Step::properties: {
      const unsigned lc = byte % 9;
      const unsigned lp = byte / 9 % 5;
      const unsigned pb = byte / 45;
      if (byte >= 9 * 5 * 5 || lc + lp > kLargestLiteralBits) return false;
      decoder.prop.lc = lc;
      decoder.prop.lp = lp;
      decoder.prop.pb = pb;
      propertiesKnown = true;
      const bool resetDictionary = resetMode() == 3;
      if (resetDictionary) dictionaryReset = true;
      LzmaDec_InitDicAndState(&decoder, resetDictionary, True);
      step = Step::lzma;
      return true;
    }
    default: return false;
  }
}

SRes LZMAHelper::State::chunkData(const unsigned char*& input, size_t& length, size_t limit) {
  if (decoder.dicPos >= limit) return SZ_OK;
  const size_t room = std::min<size_t>(limit - decoder.dicPos, unpackedLeft);
  if (step == Step::stored) {
    const size_t count = std::min(room, length);
    std::memcpy(decoder.dic + decoder.dicPos, input, count);
    // What the LZMA decoder must know of bytes that reached its dictionary without it.
    if (decoder.checkDicSize == 0 && decoder.prop.dicSize - decoder.processedPos <= count)
      decoder.checkDicSize = decoder.prop.dicSize;
    decoder.processedPos += static_cast<UInt32>(count);
    decoder.dicPos += count;
    input += count;
    length -= count;
    unpackedLeft -= static_cast<uint32_t>(count);
    if (unpackedLeft == 0) step = Step::control;
    return SZ_OK;
  }
  SizeT taken = std::min<size_t>(length, packedLeft);
  const SizeT before = decoder.dicPos;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result = LzmaDec_DecodeToDic(&decoder, before + room, input, &taken, LZMA_FINISH_ANY, &status);
  input += taken;
  length -= taken;
  packedLeft -= static_cast<uint32_t>(taken);
  unpackedLeft -= static_cast<uint32_t>(decoder.dicPos - before);
  if (result != SZ_OK) return result;
  if (unpackedLeft == 0 && packedLeft == 0) {
    step = Step::control;
  } else if (taken == 0 && decoder.dicPos == before && room > 0) {
    return SZ_ERROR_DATA;  // a chunk whose sizes do not fit its data
  } else if (unpackedLeft == 0 && status != LZMA_STATUS_NEEDS_MORE_INPUT && length > 0) {
    return SZ_ERROR_DATA;  // packed bytes left over once the chunk is whole
  }
  return SZ_OK;
}

LZMAHelper::LZMAHelper() = default;

LZMAHelper::~LZMAHelper() {
  exitDecoder();
}

bool LZMAHelper::initDecoder(const unsigned char* properties, unsigned char* output, size_t outputSize) {
  exitDecoder();
  if (!properties || properties[0] > kLargestProperty) return false;
  auto state = std::make_unique<State>();
  LzmaDec_Construct(&state->decoder);
  // Tables for the largest literal coder that an LZMA2 chunk may name; each chunk brings its own lc, lp and pb.
  const uint32_t dictionary = dictionarySizeOf(properties[0]);
  const Byte lzmaProperties[LZMA_PROPS_SIZE] = {kLargestLiteralBits, static_cast<Byte>(dictionary),
                                                static_cast<Byte>(dictionary >> 8), static_cast<Byte>(dictionary >> 16),
                                                static_cast<Byte>(dictionary >> 24)};
  if (LzmaDec_AllocateProbs(&state->decoder, lzmaProperties, LZMA_PROPS_SIZE, &kPlainAllocator) != SZ_OK) return false;
  state->probabilitiesAllocated = true;
  // The caller's buffer is the dictionary: it holds the whole output, so the decoder never wraps round it.
  state->decoder.dic = output;
  state->decoder.dicBufSize = outputSize;
  LzmaDec_Init(&state->decoder);
  m_state = std::move(state);
  return true;
}

int LZMAHelper::decodeLZMA2(const unsigned char* input, size_t length, size_t outputLimit, uint32_t& decodedTotal) {
  if (!m_state) return SZ_ERROR_PARAM;
  State& state = *m_state;
  const size_t limit = std::min(outputLimit, state.decoder.dicBufSize);
  const size_t position = state.decoder.dicPos;
  if (position > limit) return 1;

  const unsigned char* next = input;
  size_t left = length;
  while (left > 0 && state.step != Step::finished) {
    if (state.step == Step::stored || state.step == Step::lzma) {
      const size_t leftBefore = left;
      const size_t written = state.decoder.dicPos;
      if (const SRes result = state.chunkData(next, left, limit); result != SZ_OK) return result;
      if (left == leftBefore && state.decoder.dicPos == written) break;  // the output is full
    } else {
      if (!state.header(*next)) return SZ_ERROR_DATA;
      ++next;
      --left;
    }
  }
  const bool consumedNothing = left == length;
  const bool wroteNothing = state.decoder.dicPos == position;
  if (length > 0 && consumedNothing && wroteNothing) return 1;
  // Input left over: past the end marker, or beyond the output's room.
  if (left > 0) return 1;
  decodedTotal = static_cast<uint32_t>(state.decoder.dicPos);
  return 0;
}

bool LZMAHelper::finished() const {
  return m_state && m_state->step == Step::finished;
}

bool LZMAHelper::exitDecoder() {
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
