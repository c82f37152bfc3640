#pragma once

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <memory>
#include <string>
#include <vector>

/// 1: AES in CBC mode. 0 becomes 1 at `initialize`; any other value is no cipher at all.
enum CE_EncryptionType : int { CE_ENCRYPTION_DEFAULT = 0, CE_ENCRYPTION_AES_CBC = 1 };

enum CE_HashType : int { CE_HASH_SHA256 = 1, CE_HASH_MD5 = 3 };

/// The state of one AES operation. Its key schedules are wiped when it is destroyed.
struct AESCipherContext {
  bool error = false;
  std::string key;
  std::string plain;
  std::string cipher;
  std::string iv;
  std::string message;
  bool done = false;
  bool ivSet = false;
  bool outputRaw = false;  // false: the result is hex text
  bool inputRaw = true;    // false: the input is hex text
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryptor;
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryptor;

  ~AESCipherContext();
  void reset();
  bool setPlain(const std::string& text);
  bool setCipher(const std::string& text);
  bool setKey(const std::string& text);
  /// Both end with the result in `cipher` or `plain`, or with `error` and `message` set.
  bool encrypt();
  bool decrypt();
};

/// The state of one digest.
struct HashContext {
  bool error = false;
  std::string input;
  std::string message;
  bool done = false;
  bool outputRaw = false;
  bool inputRaw = true;
  CE_HashType type;

  explicit HashContext(CE_HashType hashType) : type(hashType) {}
  void reset();
  bool setInput(const std::string& text);
  /// The upper-case hex digest, or nothing with `message` set.
  bool finish(std::string& out);
};

/// Encrypts and decrypts the store's values, and builds its value keys. One thread uses one engine, for one task.
class CryptEngine {
public:
  CryptEngine(CE_EncryptionType type, const std::string& key);
  ~CryptEngine();
  CryptEngine(const CryptEngine&) = delete;
  CryptEngine& operator=(const CryptEngine&) = delete;

  /// A non-empty key replaces the engine's; without any key the default key is built.
  bool initialize(CE_EncryptionType type, const std::string& key);
  int setKey(const std::string& key);
  int getKey(std::string& out);
  int setEncryptionType(CE_EncryptionType type);

  /// 0 success, 1 not initialised or input refused, 2 no key, 3 empty input, 4 encryption failed, 5 decryption
  /// failed (also a wrong key: only the padding tells), 6 no cipher, the input copied.
  int encrypt(const std::string& plain, std::string& out);
  int decrypt(const std::string& cipherHex, std::string& out);

  int getHashStringForType(CE_HashType type, const std::string& input, std::string& out);

  // The keys are 32 bytes, often with zero bytes in them. They are never stored or logged.
  bool generateKey(std::string& out);
  bool generateKey1(std::string& out, bool raw);
  bool generateKey2(std::string& out, bool raw);
  bool generateUserKey(std::string& out, bool raw);
  bool generateKeyInternal(std::string input, std::string& out);

  static bool GenerateHDSerialList();

private:
  CE_EncryptionType m_type;
  std::string m_key;
  AESCipherContext m_cipher;
  HashContext m_sha256{CE_HASH_SHA256};
  HashContext m_md5{CE_HASH_MD5};
  bool m_initialized = false;

  static std::vector<std::string> _hddSerialNumList;  // guarded by the store's key lock
};

bool jumbleStr(std::string& text);
bool mergeArrays(std::string& first, std::string& second, std::string& out);
