#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace CryptoPP {
class Integer;
}

namespace TamselUtils {

/// Digests, code-signature checks and RSA signatures with message recovery. Stateless: any thread may call it.
/// The signature checks fail closed: any error means "not verified".
class CryptUtils {
public:
  /// Result codes of the file functions.
  enum FileResult : int { kFileOk = 0, kFileFailed = 4 };

  // Digests

  /// SHA-1 of the text's bytes: 40 upper-case hexadecimal characters.
  static std::string getSHA1Hash(const std::string& text);
  /// The same of the parts joined, without joining them.
  static std::string getSHA1Hash(std::initializer_list<std::string_view> parts);
  /// Raw MD5 (16 bytes) and SHA-256 (32 bytes) in a new array one byte longer, ending in 0, which the caller
  /// releases with delete[]. Both return 0.
  static int getHash(const unsigned char* data, std::size_t length, unsigned char*& digest, unsigned int& digestLength);
  static int getSHAHash(const unsigned char* data, std::size_t length, unsigned char*& digest,
                        unsigned int& digestLength);

  static int getFileSize(const std::string& path, std::uint64_t& size);
  /// Which parts of a file of `size` bytes the sampled digest reads: `count` pieces of `sample` bytes, one every
  /// `stride` bytes from the start.
  static void getChunkDetailsforFileSize(std::uint64_t size, std::uint64_t& stride, std::uint64_t& sample,
                                         std::uint64_t& count);
  /// The samples in one new zeroed buffer (delete[]), one byte longer than `bufferLength`.
  static int getFilebuffer(const std::string& path, std::uint64_t& fileSize, unsigned char*& buffer,
                           std::uint64_t& bufferLength);
  /// MD5 of the samples: of the whole file below 1 MiB.
  static int getFileHash(const std::string& path, std::uint64_t& fileSize, unsigned char*& digest,
                         unsigned int& digestLength);
  /// The integer's magnitude, big-endian, in a new array (delete[]) of its byte count.
  static unsigned char* getByteArray(const CryptoPP::Integer& number);

  // Code signatures

  /// Appends to `chain` the signer names of the file, joined by "{|}", when its signature verifies and chains to
  /// a trusted anchor.
  static void GetCANameChain(const std::string& path, std::string& chain);
  /// TRUE WHEN NO CHAIN WAS FOUND: the caller goes on only on false.
  static bool GetFileDSCANameChain(const std::string& path, std::string& chain);
  /// Whether the chain's signing certificate, its first name, is one of the maker's signer names (the setting
  /// `makerSignerNames`), in any case and without commas or full stops.
  static bool VerifyNorvuChainCertificate(const std::string& chain);
  /// Whether the process's executable meets a code requirement that the host's bundle lists under
  /// "SMAuthorizedClients".
  static bool VerifyProcessIntegrity(pid_t pid);

  // RSA signatures with message recovery (PSSR over SHA-1)

  struct CryptData {
    /// 0 a file, 1 a text digested with MD5, 3 a text digested with SHA-256.
    std::int32_t inputType = 0;
    std::string filePath;
    std::string text;
    /// The number of bytes of the text to digest, or the file's size.
    std::uint64_t length = 0;
    // Unsigned big-endian key numbers, not owned.
    const unsigned char* modulus = nullptr;
    std::uint32_t modulusLength = 0;
    const unsigned char* publicExponent = nullptr;
    std::uint32_t publicExponentLength = 0;
    const unsigned char* privateExponent = nullptr;
    std::uint32_t privateExponentLength = 0;
    /// Base64 of the signature.
    std::string signature;
  };

  /// Key numbers in new arrays (delete[]); no private exponent for a public key.
  struct CryptKey {
    unsigned char* modulus = nullptr;
    std::uint32_t modulusLength = 0;
    unsigned char* publicExponent = nullptr;
    std::uint32_t publicExponentLength = 0;
    unsigned char* privateExponent = nullptr;
    std::uint32_t privateExponentLength = 0;
  };

  enum RSAResult : int {
    kRSAOk = 0,
    kRSACryptoFailure = 1,
    kRSABadArguments = 2,
    kRSABadSignature = 3,
    kRSAFileUnreadable = 4,
    kRSASizeDiffers = 5,
    kRSADigestDiffers = 6,
    kRSATextTooLong = 7,
  };

  static int GetSignature(CryptData& data);
  static int CheckSignature(CryptData& data);
  static int EncryptString(CryptData& data);
  static int DecryptString(CryptData& data);
  /// Reads a DER file: a PKCS #8 private key, or with `isPrivate` false an X.509 public key.
  static int GetRSAKeyFromFile(CryptKey& key, const std::string& path, bool isPrivate);
};

}  // namespace TamselUtils
