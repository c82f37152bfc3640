#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include "platform/crypto/CryptUtils.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/integer.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "os/FileContents.h"
#include "os/Owned.h"

namespace TamselUtils {
namespace {

constexpr std::uint64_t kWholeFileBelow = 1048576;
constexpr std::uint64_t kSampleBytes = 4096;

/// The stride that applies from each size on.
constexpr std::pair<std::uint64_t, std::uint64_t> kStrides[] = {
    {104857600, 10240000},
    {10485760, 1024000},
    {kWholeFileBelow, 102400},
};

template <typename Hash>
int digestOf(const unsigned char* data, std::size_t length, unsigned char*& digest, unsigned int& digestLength) {
  Hash hash;
  digest = new unsigned char[Hash::DIGESTSIZE + 1]();
  hash.CalculateDigest(digest, data, length);
  digestLength = Hash::DIGESTSIZE;
  return 0;
}

}  // namespace

std::string CryptUtils::getSHA1Hash(const std::string& text) {
  std::string hex;
  CryptoPP::SHA1 hash;
  const CryptoPP::StringSource source(
      text, true, new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));
  return hex;
}

std::string CryptUtils::getSHA1Hash(std::initializer_list<std::string_view> parts) {
  CryptoPP::SHA1 hash;
  for (const std::string_view part : parts)
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(part.data()), part.size());
  CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
  hash.Final(digest);
  std::string hex;
  const CryptoPP::StringSource encode(digest, sizeof digest, true,
                                      new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
  return hex;
}

int CryptUtils::getHash(const unsigned char* data, std::size_t length, unsigned char*& digest,
                        unsigned int& digestLength) {
  return digestOf<CryptoPP::Weak::MD5>(data, length, digest, digestLength);
}

int CryptUtils::getSHAHash(const unsigned char* data, std::size_t length, unsigned char*& digest,
                           unsigned int& digestLength) {
  return digestOf<CryptoPP::SHA256>(data, length, digest, digestLength);
}

int CryptUtils::getFileSize(const std::string& path, std::uint64_t& size) {
  struct stat item {};
  if (::stat(path.c_str(), &item) != 0) return kFileFailed;
  size = static_cast<std::uint64_t>(item.st_size);
  return kFileOk;
}

void CryptUtils::getChunkDetailsforFileSize(std::uint64_t size, std::uint64_t& stride, std::uint64_t& sample,
                                            std::uint64_t& count) {
  for (const auto& [from, each] : kStrides) {
    if (size >= from) {
      stride = each;
      sample = kSampleBytes;
      count = size / each + 1;
      return;
    }
  }
  stride = size;
  sample = size;
  count = 1;
}

int CryptUtils::getFilebuffer(const std::string& path, std::uint64_t& fileSize, unsigned char*& buffer,
                              std::uint64_t& bufferLength) {
  if (getFileSize(path, fileSize) != kFileOk || fileSize == 0) return kFileFailed;
  std::uint64_t stride = 0;
  std::uint64_t sample = 0;
  std::uint64_t count = 0;
  getChunkDetailsforFileSize(fileSize, stride, sample, count);

  const auto file = os::openRegularFileToRead(path);
  if (!file) return kFileFailed;
  auto samples = std::make_unique<unsigned char[]>(sample * count + 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (::fseeko(file.get(), static_cast<off_t>(i * stride), SEEK_SET) != 0) return kFileFailed;
    (void)std::fread(samples.get() + i * sample, 1, sample, file.get());
    if (std::ferror(file.get())) return kFileFailed;
  }
  buffer = samples.release();
  bufferLength = sample * count;
  return kFileOk;
}

int CryptUtils::getFileHash(const std::string& path, std::uint64_t& fileSize, unsigned char*& digest,
                            unsigned int& digestLength) {
  unsigned char* buffer = nullptr;
  std::uint64_t length = 0;
  if (const int result = getFilebuffer(path, fileSize, buffer, length); result != kFileOk) return result;
  const std::unique_ptr<unsigned char[]> samples(buffer);
  return getHash(samples.get(), length, digest, digestLength);
}

unsigned char* CryptUtils::getByteArray(const CryptoPP::Integer& number) {
  const size_t length = number.MinEncodedSize();
  auto* bytes = new unsigned char[length == 0 ? 1 : length]();
  number.Encode(bytes, length);
  return bytes;
}

}  // namespace TamselUtils
