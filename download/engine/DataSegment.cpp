#include "download/engine/DataSegment.h"

#include <new>

#include "download/engine/ruskLogger.h"

void DataSegment::init(std::uint64_t first, std::uint64_t length, std::uint64_t number) {
  start = first;
  size = length;
  index = number;
  end = length == 0 ? 0 : first + length - 1;
}

bool DataSegment::allocateSegmentBuffer(std::uint64_t length) {
  if (buffer) return true;
  if (length == 0) length = size;
  buffer.reset(new (std::nothrow) unsigned char[length]);
  if (!buffer) {
    ruskLog()->error("", "failed to allocate memory for segment buffer of size - %llu",
                     static_cast<unsigned long long>(length));
    return false;
  }
  bufferSize = length;
  return true;
}

void DataSegment::assignSegmentBuffer(std::unique_ptr<unsigned char[]> bytes, std::uint64_t length) {
  buffer = std::move(bytes);
  bufferSize = buffer ? length : 0;
}

void DataSegment::deallocateSegmentBuffer() {
  buffer.reset();
  bufferSize = 0;
}

void DataSegment::resetSegmentInfo() {
  bytesPresent = 0;
}

void DataSegment::resetSegment() {
  resetSegmentInfo();
  deallocateSegmentBuffer();
}
