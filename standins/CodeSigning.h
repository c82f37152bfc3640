#pragma once

#include <memory>
#include <string>

// Code signing as the machine's codesign tool sees it: a file's signature is a detached CMS (DER) in the file
// beside it named by `signatureFileFor`, with the signer's chain inside; the trusted anchors are the PEM file
// `codeSigningAnchorsFile`. Both lie under the root.
namespace standins {

std::string signatureFileFor(const std::string& path);
std::string codeSigningAnchorsFile();

/// A certificate authority made at run time, which issues signers through an intermediate of its own.
class CodeSigningAuthority {
public:
  explicit CodeSigningAuthority(const std::string& name);
  ~CodeSigningAuthority();
  CodeSigningAuthority(const CodeSigningAuthority&) = delete;
  CodeSigningAuthority& operator=(const CodeSigningAuthority&) = delete;

  /// Adds the root to the anchors that the tool trusts.
  void trust() const;
  /// Signs `file` as `signerName`, in a certificate issued by the intermediate "NAME Intermediate".
  void sign(const std::string& file, const std::string& signerName) const;

private:
  struct Keys;
  std::unique_ptr<Keys> m_keys;
};

}  // namespace standins
