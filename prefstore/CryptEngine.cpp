#include "prefstore/CryptEngine.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "include/vesk_native.h"
#include "os/Settings.h"
#include "prefstore/MachineSignature.h"
#include "prefstore/StoreLog.h"

std::vector<std::string> CryptEngine::_hddSerialNumList;

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kSignatureLength = 32;
constexpr std::size_t kBuiltInTextLength = 24;

/// Overwrites a text that held key material before its memory goes back.
void wipe(std::string& text) {
  CryptoPP::SecureWipeBuffer(reinterpret_cast<volatile char*>(text.data()), text.size());
  text.clear();
}

std::string defaultIv() {
  std::string iv = os::settings()->storeIv;
  iv.resize(CryptoPP::AES::BLOCKSIZE, '0');
  return iv;
}

std::string toHex(const std::string& bytes) {
  std::string hex(2 * bytes.size() + 1, '\0');
  utilCharStr2HexStr(reinterpret_cast<const unsigned char*>(bytes.data()), hex.data(), static_cast<int>(bytes.size()));
  hex.resize(2 * bytes.size());
  return hex;
}

}  // namespace

// AESCipherContext

AESCipherContext::~AESCipherContext() {
  reset();
}

void AESCipherContext::reset() {
  for (std::string* text : {&key, &plain, &cipher, &iv, &message}) wipe(*text);
  error = false;
  done = false;
  ivSet = false;
  outputRaw = false;
  inputRaw = true;
}

bool AESCipherContext::setPlain(const std::string& text) {
  plain = text.substr(0, std::strlen(text.c_str()));
  if (!plain.empty()) return true;
  message = "No valid Plain String Length";
  return false;
}

bool AESCipherContext::setCipher(const std::string& text) {
  cipher = text;
  if (!cipher.empty()) return true;
  message = "No valid Cipher String Length";
  return false;
}

bool AESCipherContext::setKey(const std::string& text) {
  if (text.empty() || text.size() % 8 != 0) {
    message = "No valid Key Length";
    return false;
  }
  key = text;
  return true;
}

bool AESCipherContext::encrypt() {
  if (done) return !error;
  if (key.empty() || plain.empty()) {
    message = "You need to set key and/or plain text";
    return false;
  }
  if (!ivSet) iv = defaultIv();
  try {
    encryptor.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                           reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
    std::string raw;
    const CryptoPP::StringSource source(
        plain, true,
        new CryptoPP::StreamTransformationFilter(encryptor, new CryptoPP::StringSink(raw),
                                                 CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    cipher = outputRaw ? raw : toHex(raw);
  } catch (const std::exception& problem) {
    error = true;
    message = problem.what();
  }
  done = true;
  return !error;
}

bool AESCipherContext::decrypt() {
  if (done) return !error;
  if (key.empty() || cipher.empty()) {
    message = "You need to set key and/or cipher text";
    return false;
  }
  if (!ivSet) iv = defaultIv();
  try {
    std::string raw = cipher;
    if (!inputRaw) {
      raw.assign(cipher.size() / 2, '\0');
      utilHexStr2CharStr(cipher.c_str(), reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    }
    decryptor.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                           reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
    std::string result;
    const CryptoPP::StringSource source(
        raw, true,
        new CryptoPP::StreamTransformationFilter(decryptor, new CryptoPP::StringSink(result),
                                                 CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    plain = std::move(result);
  } catch (const std::exception& problem) {
    error = true;
    message = problem.what();
  }
  done = true;
  return !error;
}

// HashContext

void HashContext::reset() {
  error = false;
  input.clear();
  message.clear();
  done = false;
  outputRaw = false;
  inputRaw = true;
}

bool HashContext::setInput(const std::string& text) {
  input = text;
  if (!input.empty()) return true;
  message = "No valid Plain String Length";
  return false;
}

bool HashContext::finish(std::string& out) {
  try {
    std::string digest;
    if (type == CE_HASH_SHA256) {
      CryptoPP::SHA256 hash;
      digest.resize(hash.DigestSize());
      hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                           reinterpret_cast<const CryptoPP::byte*>(input.data()), input.size());
    } else {
      CryptoPP::Weak::MD5 hash;
      digest.resize(hash.DigestSize());
      hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                           reinterpret_cast<const CryptoPP::byte*>(input.data()), input.size());
    }
    out = outputRaw ? digest : toHex(digest);
    done = true;
    return true;
  } catch (const std::exception& problem) {
    error = true;
    message = problem.what();
    return false;
  }
}

// CryptEngine

CryptEngine::CryptEngine(CE_EncryptionType type, const std::string& key) : m_type(type), m_key(key) {}

CryptEngine::~CryptEngine() {
  wipe(m_key);
}

bool CryptEngine::initialize(CE_EncryptionType type, const std::string& key) {
  m_type = type == CE_ENCRYPTION_DEFAULT ? CE_ENCRYPTION_AES_CBC : type;
  if (!key.empty()) m_key = key;
  if (m_key.empty() && !generateKey(m_key)) {
    storeLog().logWarn(kCryptModule, "Failed in key generation");
    return false;
  }
  m_initialized = true;
  return true;
}

int CryptEngine::setKey(const std::string& key) {
  if (key.empty()) {
    storeLog().logWarn(kCryptModule, "invalid arguments to cryptEngine set key");
    return 3;
  }
  m_key = key;
  return 0;
}

int CryptEngine::getKey(std::string& out) {
  out = m_key;
  return 0;
}

int CryptEngine::setEncryptionType(CE_EncryptionType type) {
  m_type = type;
  return 0;
}

int CryptEngine::encrypt(const std::string& plain, std::string& out) {
  if (plain.empty()) {
    storeLog().logWarn(kCryptModule, "invalid arguments to cryptEngine encrypt");
    return 3;
  }
  if (!m_initialized) {
    storeLog().logWarn(kCryptModule, "CryptEngine is not initialized...");
    return 1;
  }
  if (m_key.empty()) {
    storeLog().logWarn(kCryptModule, "key should be set before proceeding for encryption...");
    return 2;
  }
  if (m_type != CE_ENCRYPTION_AES_CBC) {
    out = plain;
    return 6;
  }
  m_cipher.reset();
  if (!m_cipher.setPlain(plain)) {
    storeLog().logWarn(kCryptModule, "While encrypting ...failed to set plain string  error: %s",
                       m_cipher.message.c_str());
    return 1;
  }
  if (!m_cipher.setKey(m_key)) {
    storeLog().logWarn(kCryptModule, "While encrypting ...failed to set key  error: %s", m_cipher.message.c_str());
    return 1;
  }
  if (!m_cipher.encrypt()) {
    storeLog().logWarn(kCryptModule, "Failed to encrypt data  error: %s", m_cipher.message.c_str());
    return 4;
  }
  out = m_cipher.cipher;
  return 0;
}

int CryptEngine::decrypt(const std::string& cipherHex, std::string& out) {
  if (cipherHex.empty()) {
    storeLog().logWarn(kCryptModule, "invalid arguments to cryptEngine decrypt");
    return 3;
  }
  if (!m_initialized) {
    storeLog().logWarn(kCryptModule, "CryptEngine is not initialized...");
    return 1;
  }
  if (m_key.empty()) {
    storeLog().logWarn(kCryptModule, "key should be set before proceeding for decryption...");
    return 2;
  }
  if (m_type != CE_ENCRYPTION_AES_CBC) {
    out = cipherHex;
    return 6;
  }
  m_cipher.reset();
  m_cipher.inputRaw = false;
  m_cipher.outputRaw = true;
  m_cipher.setCipher(cipherHex);
  if (!m_cipher.setKey(m_key)) {
    storeLog().logWarn(kCryptModule, "While decrypting ...failed to set key  error: %s", m_cipher.message.c_str());
    return 1;
  }
  if (!m_cipher.decrypt()) {
    storeLog().logWarn(kCryptModule, "Failed in error: %s", m_cipher.message.c_str());
    return 5;
  }
  out = m_cipher.plain;
  return 0;
}

int CryptEngine::getHashStringForType(CE_HashType type, const std::string& input, std::string& out) {
  if (input.empty()) storeLog().logWarn(kCryptModule, "Invalid arguments to getHashStringForType");
  HashContext* context = type == CE_HASH_SHA256 ? &m_sha256 : type == CE_HASH_MD5 ? &m_md5 : nullptr;
  if (!context) {
    storeLog().logWarn(kCryptModule, " Unsupported Hash type to getHashStringForType");
    return 1;
  }
  context->reset();
  if (!context->setInput(input)) {
    storeLog().logWarn(kCryptModule, "While hashing ...failed to set plain string  error: %s",
                       context->message.c_str());
    return 1;
  }
  if (!context->finish(out)) {
    storeLog().logWarn(kCryptModule, "Failed to hash data  error: %s", context->message.c_str());
    return 4;
  }
  return 0;
}

bool CryptEngine::generateKeyInternal(std::string input, std::string& out) {
  std::string login;
  if (!utilGetUserName(login)) {
    storeLog().logWarn(kVeskModule, " Failed in getting user name while generating key");
    return false;
  }
  std::string merged;
  mergeArrays(input, login, merged);
  jumbleStr(merged);

  std::string builtIn = os::settings()->storeKeyText;
  builtIn.resize(kBuiltInTextLength, '0');
  jumbleStr(builtIn);
  AESCipherContext context;
  const bool encrypted = [&] {
    if (!context.setPlain(merged)) {
      storeLog().logWarn(kCryptModule, "While encrypting ...failed to set plain string  error: %s",
                         context.message.c_str());
      return false;
    }
    if (!context.setKey(builtIn)) {
      storeLog().logWarn(kCryptModule, "While encrypting ...failed to set key  error: %s", context.message.c_str());
      return false;
    }
    if (!context.encrypt()) {
      storeLog().logWarn(kCryptModule, "Failed to encrypt data  error: %s", context.message.c_str());
      return false;
    }
    return true;
  }();
  wipe(merged);
  wipe(builtIn);
  if (!encrypted) return false;

  std::string digest;
  if (getHashStringForType(CE_HASH_SHA256, context.cipher, digest) != 0) return false;
  for (std::size_t i = 0; i < kKeyLength; ++i) digest[i] = static_cast<char>(digest[i] ^ digest[kKeyLength + i]);
  digest.resize(kKeyLength);
  jumbleStr(digest);
  out = std::move(digest);
  return true;
}

bool CryptEngine::generateKey(std::string& out) {
  return generateKeyInternal(std::to_string(os::settings()->storeDefaultKeyNumber), out);
}

bool CryptEngine::generateKey1(std::string& out, bool raw) {
  if (_hddSerialNumList.empty() && !utilGetHardDiskSerialNumber(_hddSerialNumList)) {
    storeLog().logWarn(kVeskModule, "Failed in key1 generation");
    return false;
  }
  if (raw) {
    out = _hddSerialNumList.back();
    return true;
  }
  return generateKeyInternal(_hddSerialNumList.back(), out);
}

bool CryptEngine::generateKey2(std::string& out, bool raw) {
  char signature[kSignatureLength + 1];
  if (!GenerateMachineSignature(signature)) {
    storeLog().logWarn(kVeskModule, "Failed in getting GenerateMachineSignature");
    return false;
  }
  std::string text(signature, kSignatureLength);
  CryptoPP::SecureWipeBuffer(signature, sizeof signature);
  if (raw) {
    out = std::move(text);
    return true;
  }
  const bool built = generateKeyInternal(text, out);
  wipe(text);
  return built;
}

bool CryptEngine::generateUserKey(std::string&, bool) {
  storeLog().logWarn(kVeskModule, "GetUserKey is not implemented for Mac and should not be called");
  return false;
}

bool CryptEngine::GenerateHDSerialList() {
  if (!_hddSerialNumList.empty()) return true;
  if (utilGetHardDiskSerialNumber(_hddSerialNumList)) return true;
  storeLog().logWarn(kVeskModule, "Failed in key1 generation");
  return false;
}

bool jumbleStr(std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return true;
}

bool mergeArrays(std::string& first, std::string& second, std::string& out) {
  const std::size_t firstHalf = first.size() / 2;
  const std::size_t secondHalf = second.size() / 2;
  out.append(first, 0, firstHalf).append(second, 0, secondHalf);
  out.append(first, firstHalf).append(second, secondHalf);
  return true;
}
