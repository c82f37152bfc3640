// Crypto++ guards its shared scheme objects with fences, which ThreadSanitizer cannot follow and GCC warns of in
// every file that instantiates them.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <cryptopp/base64.h>
#include <cryptopp/files.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/crypto/CryptUtils.h"

namespace TamselUtils {
namespace {

using Scheme = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>;

/// A digest in an array of ours.
struct Digest {
  std::unique_ptr<unsigned char[]> bytes;
  unsigned int length = 0;
};

CryptoPP::Integer numberOf(const unsigned char* bytes, std::uint32_t length) {
  return CryptoPP::Integer(bytes, length);
}

bool hasPublicKey(const CryptUtils::CryptData& data) {
  return data.modulus && data.modulusLength && data.publicExponent && data.publicExponentLength;
}

bool hasPrivateKey(const CryptUtils::CryptData& data) {
  return hasPublicKey(data) && data.privateExponent && data.privateExponentLength;
}

CryptoPP::RSA::PrivateKey privateKey(const CryptUtils::CryptData& data) {
  CryptoPP::RSA::PrivateKey key;
  key.Initialize(numberOf(data.modulus, data.modulusLength), numberOf(data.publicExponent, data.publicExponentLength),
                 numberOf(data.privateExponent, data.privateExponentLength));
  return key;
}

CryptoPP::RSA::PublicKey publicKey(const CryptUtils::CryptData& data) {
  CryptoPP::RSA::PublicKey key;
  key.Initialize(numberOf(data.modulus, data.modulusLength), numberOf(data.publicExponent, data.publicExponentLength));
  return key;
}

/// The digest of the record's input; a result code when there is none.
int digestInput(CryptUtils::CryptData& data, bool recordFileSize, Digest& digest) {
  unsigned char* bytes = nullptr;
  int result = 0;
  switch (data.inputType) {
    case 0: {
      std::uint64_t fileSize = 0;
      unsigned char* samples = nullptr;
      std::uint64_t length = 0;
      if (CryptUtils::getFilebuffer(data.filePath, fileSize, samples, length) != CryptUtils::kFileOk) {
        return CryptUtils::kRSAFileUnreadable;
      }
      const std::unique_ptr<unsigned char[]> owned(samples);
      if (recordFileSize) {
        data.length = fileSize;
      } else if (fileSize != data.length) {
        return CryptUtils::kRSASizeDiffers;
      }
      result = CryptUtils::getHash(owned.get(), length, bytes, digest.length);
      break;
    }
    case 1:
    case 3:
      if (data.length == 0 || data.length > data.text.size()) return CryptUtils::kRSABadArguments;
      result = (data.inputType == 1 ? CryptUtils::getHash : CryptUtils::getSHAHash)(
          reinterpret_cast<const unsigned char*>(data.text.data()), data.length, bytes, digest.length);
      break;
    default: return CryptUtils::kRSABadArguments;
  }
  digest.bytes.reset(bytes);
  return result;
}

std::string base64(const CryptoPP::SecByteBlock& bytes) {
  std::string text;
  const CryptoPP::StringSource source(bytes.data(), bytes.size(), true,
                                      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

std::string signWithRecovery(const CryptUtils::CryptData& data, const unsigned char* message, size_t length) {
  CryptoPP::AutoSeededRandomPool random;
  const Scheme::Signer signer(privateKey(data));
  CryptoPP::SecByteBlock signature(signer.MaxSignatureLength(length));
  signature.resize(signer.SignMessageWithRecovery(random, message, length, nullptr, 0, signature));
  return base64(signature);
}

/// The message inside the record's signature; nothing when none can be recovered.
std::optional<std::string> recover(const CryptUtils::CryptData& data) {
  std::string signature;
  const CryptoPP::StringSource source(data.signature, true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(signature)));
  const Scheme::Verifier verifier(publicKey(data));
  if (signature.size() != verifier.SignatureLength()) return std::nullopt;
  std::string message(verifier.MaxRecoverableLengthFromSignatureLength(signature.size()), '\0');
  const CryptoPP::DecodingResult result =
      verifier.RecoverMessage(reinterpret_cast<CryptoPP::byte*>(message.data()), nullptr, 0,
                              reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
  if (!result.isValidCoding) return std::nullopt;
  message.resize(result.messageLength);
  return message;
}

template <typename Body>
int guarded(Body body) {
  try {
    return body();
  } catch (const std::exception&) {
    return CryptUtils::kRSACryptoFailure;
  }
}

std::pair<unsigned char*, std::uint32_t> bytesOf(const CryptoPP::Integer& number) {
  return {CryptUtils::getByteArray(number), static_cast<std::uint32_t>(number.MinEncodedSize())};
}

}  // namespace

int CryptUtils::GetSignature(CryptData& data) {
  if (!hasPrivateKey(data)) return kRSABadArguments;
  return guarded([&] {
    Digest digest;
    if (const int result = digestInput(data, true, digest)) return result;
    data.signature = signWithRecovery(data, digest.bytes.get(), digest.length);
    return static_cast<int>(kRSAOk);
  });
}

int CryptUtils::CheckSignature(CryptData& data) {
  if (!hasPublicKey(data) || data.length == 0 || data.signature.empty()) return kRSABadArguments;
  return guarded([&] {
    Digest digest;
    if (const int result = digestInput(data, false, digest)) return result;
    const auto message = recover(data);
    if (!message) return static_cast<int>(kRSABadSignature);
    const bool same = message->size() == digest.length &&
                      std::equal(message->begin(), message->end(), digest.bytes.get(),
                                 [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
    return static_cast<int>(same ? kRSAOk : kRSADigestDiffers);
  });
}

int CryptUtils::EncryptString(CryptData& data) {
  if (!hasPrivateKey(data)) return kRSABadArguments;
  return guarded([&] {
    const Scheme::Signer signer(privateKey(data));
    if (data.text.size() >= signer.MaxRecoverableLength()) return static_cast<int>(kRSATextTooLong);
    data.signature = signWithRecovery(data, reinterpret_cast<const unsigned char*>(data.text.data()), data.text.size());
    return static_cast<int>(kRSAOk);
  });
}

int CryptUtils::DecryptString(CryptData& data) {
  if (!hasPublicKey(data) || data.signature.empty()) return kRSABadArguments;
  return guarded([&] {
    auto message = recover(data);
    if (!message) return static_cast<int>(kRSABadSignature);
    data.text = std::move(*message);
    return static_cast<int>(kRSAOk);
  });
}

int CryptUtils::GetRSAKeyFromFile(CryptKey& key, const std::string& path, bool isPrivate) {
  return guarded([&] {
    CryptoPP::FileSource file(path.c_str(), true);
    CryptKey filled;
    if (isPrivate) {
      CryptoPP::RSA::PrivateKey privateKey;
      privateKey.Load(file);
      std::tie(filled.privateExponent, filled.privateExponentLength) = bytesOf(privateKey.GetPrivateExponent());
      std::tie(filled.modulus, filled.modulusLength) = bytesOf(privateKey.GetModulus());
      std::tie(filled.publicExponent, filled.publicExponentLength) = bytesOf(privateKey.GetPublicExponent());
    } else {
      CryptoPP::RSA::PublicKey publicKey;
      publicKey.Load(file);
      std::tie(filled.modulus, filled.modulusLength) = bytesOf(publicKey.GetModulus());
      std::tie(filled.publicExponent, filled.publicExponentLength) = bytesOf(publicKey.GetPublicExponent());
    }
    key = filled;
    return static_cast<int>(kRSAOk);
  });
}

}  // namespace TamselUtils
