// The machine's code-signing tool, for detached signatures (standins/CodeSigning.h).
//
//   codesign --verify [--verbose] [-R=REQUIREMENT] PATH    exit 0 valid (and requirement met), 1 not, 3 not met
//   codesign -dvv PATH                                      the signer's chain as "Authority=" lines
//
// A requirement is clauses joined by " and ": `anchor trusted` (the chain ends in a trusted anchor) and
// `certificate leaf[subject.CN] = "NAME"`.

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "os/Owned.h"
#include "standins/CodeSigning.h"

namespace {

using Signature = os::Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Store = os::Owned<X509_STORE, X509_STORE_free>;

constexpr int kInvalid = 1;
constexpr int kUsage = 2;
constexpr int kRequirementNotMet = 3;

struct Requirement {
  bool anchorTrusted = false;
  std::optional<std::string> leafName;
};

std::optional<Requirement> parseRequirement(std::string text) {
  Requirement requirement;
  while (!text.empty()) {
    const auto end = text.find(" and ");
    const std::string clause = text.substr(0, end);
    text = end == std::string::npos ? "" : text.substr(end + 5);
    constexpr std::string_view kLeaf = "certificate leaf[subject.CN] = \"";
    if (clause == "anchor trusted") {
      requirement.anchorTrusted = true;
    } else if (clause.starts_with(kLeaf) && clause.ends_with('"') && clause.size() > kLeaf.size()) {
      requirement.leafName = clause.substr(kLeaf.size(), clause.size() - kLeaf.size() - 1);
    } else {
      return std::nullopt;
    }
  }
  return requirement;
}

std::string commonName(X509* certificate) {
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  return name;
}

Store anchors() {
  Store store(X509_STORE_new());
  if (const auto text = os::readFile(standins::codeSigningAnchorsFile())) {
    const os::Owned<BIO, BIO_free> in(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    while (X509* anchor = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store.get(), anchor);
      X509_free(anchor);
    }
  }
  return store;
}

class Signed {
public:
  /// Nothing when the file has no signature (`unsigned` set) or it cannot be read.
  static std::optional<Signed> open(const std::string& path, bool& isUnsigned) {
    const auto signature = os::readFile(standins::signatureFileFor(path));
    const auto content = os::readFile(path);
    isUnsigned = !signature;
    if (!signature || !content) return std::nullopt;
    const os::Owned<BIO, BIO_free> in(BIO_new_mem_buf(signature->data(), static_cast<int>(signature->size())));
    Signature cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms) return std::nullopt;
    return Signed(std::move(cms), *content);
  }

  /// Whether the content is what was signed, whoever signed it.
  bool intact() const { return verify(nullptr, CMS_NO_SIGNER_CERT_VERIFY); }
  /// Whether the signer's chain also ends in a trusted anchor.
  bool anchored() const {
    const Store store = anchors();
    return verify(store.get(), 0);
  }

  /// The signer first, then each issuer that the signature carries or the anchors hold.
  std::vector<std::string> chain() const {
    std::vector<std::string> names;
    CMS_set1_signers_certs(m_cms.get(), nullptr, 0);  // finds the signer among the certificates carried
    STACK_OF(X509)* signers = CMS_get0_signers(m_cms.get());
    X509* current = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    STACK_OF(X509)* carried = CMS_get1_certs(m_cms.get());
    const Store store = anchors();
    STACK_OF(X509)* trusted = X509_STORE_get1_all_certs(store.get());
    for (int depth = 0; current && depth < 10; ++depth) {
      names.push_back(commonName(current));
      X509* issuer = nullptr;
      for (STACK_OF(X509) * pool : {carried, trusted}) {
        for (int i = 0; pool && !issuer && i < sk_X509_num(pool); ++i) {
          X509* candidate = sk_X509_value(pool, i);
          if (candidate != current && X509_check_issued(candidate, current) == X509_V_OK) issuer = candidate;
        }
      }
      current = issuer;
    }
    sk_X509_pop_free(carried, X509_free);
    sk_X509_pop_free(trusted, X509_free);
    sk_X509_free(signers);
    return names;
  }

private:
  Signed(Signature cms, std::string content) : m_cms(std::move(cms)), m_content(std::move(content)) {}

  bool verify(X509_STORE* store, unsigned flags) const {
    const os::Owned<BIO, BIO_free> content(BIO_new_mem_buf(m_content.data(), static_cast<int>(m_content.size())));
    return CMS_verify(m_cms.get(), nullptr, store, content.get(), nullptr, flags | CMS_BINARY) == 1;
  }

  Signature m_cms;
  std::string m_content;
};

int fail(const std::string& path, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), reason);
  return kInvalid;
}

int verify(const std::string& path, const std::optional<std::string>& requirementText, bool verbose) {
  std::optional<Requirement> requirement;
  if (requirementText && !(requirement = parseRequirement(*requirementText))) {
    std::fprintf(stderr, "codesign: invalid requirement: %s\n", requirementText->c_str());
    return kInvalid;
  }
  if (!std::filesystem::exists(path)) return fail(path, "No such file or directory");
  bool isUnsigned = false;
  const auto file = Signed::open(path, isUnsigned);
  if (isUnsigned) return fail(path, "code object is not signed at all");
  if (!file || !file->intact()) return fail(path, "invalid signature (code or signature have been modified)");
  if (verbose) {
    std::fprintf(stderr, "%s: valid on disk\n%s: satisfies its Designated Requirement\n", path.c_str(), path.c_str());
  }
  if (!requirement) return 0;
  const auto chain = file->chain();
  if ((requirement->anchorTrusted && !file->anchored()) ||
      (requirement->leafName && (chain.empty() || chain.front() != *requirement->leafName))) {
    std::fprintf(stderr, "%s: does not satisfy its explicit requirement\n", path.c_str());
    std::fprintf(stderr, "test-requirement: code failed to satisfy specified code requirement(s)\n");
    return kRequirementNotMet;
  }
  if (verbose) std::fprintf(stderr, "%s: explicit requirement satisfied\n", path.c_str());
  return 0;
}

int display(const std::string& path) {
  if (!std::filesystem::exists(path)) return fail(path, "No such file or directory");
  bool isUnsigned = false;
  const auto file = Signed::open(path, isUnsigned);
  if (isUnsigned) return fail(path, "code object is not signed at all");
  if (!file) return fail(path, "invalid signature (code or signature have been modified)");
  std::fprintf(stderr, "Executable=%s\nIdentifier=%s\nFormat=generic\n", path.c_str(),
               std::filesystem::path(path).filename().c_str());
  for (const std::string& name : file->chain()) std::fprintf(stderr, "Authority=%s\n", name.c_str());
  std::fprintf(stderr, "TeamIdentifier=not set\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool verifying = false;
  bool displaying = false;
  bool verbose = false;
  std::optional<std::string> requirement;
  std::optional<std::string> path;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--verify" || argument == "-v") {
      verifying = true;
    } else if (argument == "--verbose" || argument == "-vv") {
      verbose = true;
    } else if (argument == "-d" || argument == "--display" || argument == "-dvv") {
      displaying = true;
    } else if (argument.starts_with("-R=")) {
      requirement = argument.substr(3);
    } else if (argument == "-R" && i + 1 < argc) {
      requirement = argv[++i];
    } else if (!argument.starts_with('-') && !path) {
      path = argument;
    } else {
      std::fprintf(stderr, "codesign: unknown option %s\n", argument.c_str());
      return kUsage;
    }
  }
  if (!path || verifying == displaying) {
    std::fprintf(stderr, "Usage: codesign --verify [-R=requirement] path | codesign -dvv path\n");
    return kUsage;
  }
  return verifying ? verify(*path, requirement, verbose) : display(*path);
}
