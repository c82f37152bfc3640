#include "standins/CodeSigning.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <stdexcept>

#include "os/FileContents.h"
#include "os/Owned.h"
#include "os/Root.h"
#include "standins/http/Certificates.h"

namespace standins {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("code signing: ") + what);
}

/// A certificate for `subjectKey`, signed by `issuerKey` (itself for a root).
Certificate issue(const std::string& name, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey, bool isAuthority) {
  Certificate certificate = newCertificate(name, subjectKey, -std::chrono::hours(1), std::chrono::days(365));
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : certificate.get();
  if (isAuthority) {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
  }
  check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "sign certificate");
  return certificate;
}

std::string pem(X509* certificate) {
  const os::Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

}  // namespace

std::string signatureFileFor(const std::string& path) {
  return path + ".sig";
}

std::string codeSigningAnchorsFile() {
  return os::underRoot("/Library/Keychains/CodeSigningAnchors.pem");
}

struct CodeSigningAuthority::Keys {
  std::string name;
  Key rootKey;
  Certificate root;
  Key intermediateKey;
  Certificate intermediate;
};

CodeSigningAuthority::CodeSigningAuthority(const std::string& name) : m_keys(std::make_unique<Keys>()) {
  m_keys->name = name;
  m_keys->rootKey = newKey();
  m_keys->root = issue(name + " Root CA", m_keys->rootKey.get(), nullptr, m_keys->rootKey.get(), true);
  m_keys->intermediateKey = newKey();
  m_keys->intermediate =
      issue(name + " Intermediate", m_keys->intermediateKey.get(), m_keys->root.get(), m_keys->rootKey.get(), true);
}

CodeSigningAuthority::~CodeSigningAuthority() = default;

void CodeSigningAuthority::trust() const {
  const std::string file = codeSigningAnchorsFile();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  check(os::writeFileAtomically(file, os::readFile(file).value_or("") + pem(m_keys->root.get())), "anchors");
}

void CodeSigningAuthority::sign(const std::string& file, const std::string& signerName) const {
  const Key key = newKey();
  const Certificate signer =
      issue(signerName, key.get(), m_keys->intermediate.get(), m_keys->intermediateKey.get(), false);
  const auto bytes = os::readFile(file);
  check(bytes.has_value(), "read file");

  const os::Owned<BIO, BIO_free> content(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, m_keys->intermediate.get());
  const os::Owned<CMS_ContentInfo, CMS_ContentInfo_free> signature(
      CMS_sign(signer.get(), key.get(), chain, content.get(), CMS_DETACHED | CMS_BINARY));
  sk_X509_free(chain);
  check(signature != nullptr, "sign");

  const os::Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
  check(i2d_CMS_bio(out.get(), signature.get()) == 1, "encode");
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  check(os::writeFileAtomically(signatureFileFor(file), std::string_view(data, static_cast<size_t>(length))),
        "write signature");
}

}  // namespace standins
