/*
 * Signs files with two certificate authorities, one of them made known through trust(), and asks
 * CryptUtils about them while a codesign program sits in the sandbox. A download passes two steps:
 * GetFileDSCANameChain reads the names in the signature, then VerifyNorvuChainCertificate judges
 * the one at the front. The peer case keeps a second program running and lets a host program check
 * it against the requirements in the host's Info.plist.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/crypto/CryptUtils.h"
#include "standins/CodeSigning.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::CryptUtils;

constexpr const char* kMakerSigner = "Norvu Holdings Limited.";

class CodeSignatureTest : public RootTest {
protected:
  CodeSignatureTest() {
    const std::string tool = sandbox.install("codesign", "usr/bin/codesign");
    ::chmod(tool.c_str(), 0755);
    trusted.trust();
  }

  /// Whether the download engine would take the file: a chain, and the maker in it.
  static bool accepted(const std::string& path) {
    // A call that reported success without setting the chain would leave this word, which the name
    // check refuses.
    std::string chain = "stale";
    // GetFileDSCANameChain returns false on success, hence the negation; after a failure the chain
    // is not looked at.
    return !CryptUtils::GetFileDSCANameChain(path, chain) && CryptUtils::VerifyNorvuChainCertificate(chain);
  }

  std::string package(const std::string& name) { return sandbox.writeFile("Downloads/" + name, "package bytes"); }

  standins::CodeSigningAuthority trusted{"Trusted"};
  standins::CodeSigningAuthority untrusted{"Untrusted"};
};

TEST_F(CodeSignatureTest, AFileSignedByTheMakerPassesWithItsWholeChain) {
  const std::string file = package("setup.pkg");
  trusted.sign(file, kMakerSigner);
  std::string chain;
  EXPECT_FALSE(CryptUtils::GetFileDSCANameChain(file, chain));
  // The names run from the signer up to the root, joined by "{|}".
  EXPECT_EQ(chain, std::string(kMakerSigner) + "{|}Trusted Intermediate{|}Trusted Root CA");
  EXPECT_TRUE(accepted(file));
}

TEST_F(CodeSignatureTest, TamperedUnsignedUntrustedAndOtherCompaniesFilesFail) {
  // A file name in the form of codesign's own output. The answers must be the same as for the
  // plain name, so text from the path must not pass for a result.
  const std::string forged = "Authority=" + std::string(kMakerSigner) + " explicit requirement satisfied";
  for (const std::string& name : {std::string("setup.pkg"), forged}) {
    SCOPED_TRACE(name);
    const std::string tampered = package("tampered/" + name);
    trusted.sign(tampered, kMakerSigner);
    os::writeFileAtomically(tampered, "package bytez");
    EXPECT_FALSE(accepted(tampered));

    EXPECT_FALSE(accepted(package("unsigned/" + name)));

    const std::string other = package("other/" + name);
    trusted.sign(other, "Other Company Ltd");
    EXPECT_FALSE(accepted(other));

    const std::string unanchored = package("unanchored/" + name);
    untrusted.sign(unanchored, kMakerSigner);
    std::string chain;
    // True means failure: the right name does not help when the chain ends at an unknown root.
    EXPECT_TRUE(CryptUtils::GetFileDSCANameChain(unanchored, chain));
    EXPECT_EQ(chain, "");
  }
  EXPECT_FALSE(accepted(sandbox.path("Downloads/missing.pkg")));
}

TEST_F(CodeSignatureTest, WithoutTheToolNothingIsSigned) {
  const std::string file = package("setup.pkg");
  trusted.sign(file, kMakerSigner);
  std::filesystem::remove(sandbox.path("usr/bin/codesign"));
  EXPECT_FALSE(accepted(file));
}

TEST(MakerNameTest, OnlyTheSignersOwnNameCountsInAnyCaseWithItsPunctuation) {
  // What counts is the text before the first "{|}". A leading "Developer ID Application: " and a
  // bracketed team id at the end are dropped, and the rest must be the whole name, so "Ltda" and
  // "Limited Inc" fail. "(ABCDE12345)" is taken as a team id; "(Not a team)" has ten characters
  // too and is not, so length alone does not decide.
  for (const auto& [chain, matches] : {std::pair{"NORVU HOLDINGS LIMITED.{|}CA{|}Root", true},
                                       {"Norvu Holdings, Ltd.{|}Root", true},
                                       {"Norvu Ltd", true},
                                       {"Leaf{|}Norvu Holdings, Ltd.{|}Root", false},
                                       {"Evil Corp{|}Norvu Ltd Issuing CA{|}Root", false},
                                       {"Developer ID Application: Norvu Ltda (ABCDE12345)", false},
                                       {"Developer ID Application: Norvu Holdings Ltd. (ABCDE12345){|}CA", true},
                                       {"Developer ID Application: Norvu Ltd (Not a team)", false},
                                       {"Developer ID Application: Norvu Ltd  (ABCDE12345)", true},
                                       {"Developer ID Application: Evil: Norvu Ltd (ABCDE12345)", false},
                                       {"Developer ID Application: Anyone (norvu ltd reseller)", false},
                                       {"Norvu Holdings Limited Inc", false},
                                       {"Norvu Incorporated{|}Root", false},
                                       {"", false}}) {
    EXPECT_EQ(CryptUtils::VerifyNorvuChainCertificate(chain), matches) << chain;
  }
}

TEST_F(CodeSignatureTest, APeerPassesOnlyARequirementThatTheHostListsAndItsSignatureMeets) {
  EXPECT_FALSE(CryptUtils::VerifyProcessIntegrity(::getpid()));  // this program is in no bundle
  EXPECT_FALSE(CryptUtils::VerifyProcessIntegrity(-1));

  // Placed inside Host.app because the host's list of clients is in the Info.plist of its own
  // bundle.
  const std::string host = sandbox.install("library-probe", "Applications/Host.app/Contents/MacOS/Host");
  const std::string peer = sandbox.install("process-probe", "usr/local/bin/peer");
  for (const std::string& program : {host, peer}) ::chmod(program.c_str(), 0755);
  // One process stays alive through the checks while its file is signed anew and the list changes,
  // so each check has to look at the present state.
  auto peerProcess = os::ChildProcess::start({peer, {"sleep"}});
  ASSERT_TRUE(peerProcess);
  const auto check = [&] {
    const auto run = os::runAndCapture({host, {"verify-peer", std::to_string(peerProcess->pid())}});
    return run && run->output == "1\n";
  };
  const auto listClients = [&](const std::string& clients) {
    sandbox.writeFile("Applications/Host.app/Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SMAuthorizedClients</key><array>" +
                          clients + "</array></dict></plist>");
  };
  // Asks for both the anchor and the name. The signings below meet first the anchor alone, then
  // the name alone, then both.
  const std::string wanted = "<string>anchor trusted and certificate leaf[subject.CN] = \"Norvu Peer\"</string>";

  EXPECT_FALSE(check());  // no list
  listClients(wanted);
  EXPECT_FALSE(check());  // not signed
  trusted.sign(peer, "Someone Else");
  EXPECT_FALSE(check());
  untrusted.sign(peer, "Norvu Peer");
  EXPECT_FALSE(check());
  trusted.sign(peer, "Norvu Peer");
  EXPECT_TRUE(check());
  // A requirement that does not parse and an entry that is no string come first; neither may end
  // the search before the wanted one.
  listClients("<string>certificate leaf[subject.CN] =</string><integer>1</integer>" + wanted);
  EXPECT_TRUE(check());
  std::filesystem::remove(sandbox.path("usr/bin/codesign"));
  EXPECT_FALSE(check());
  peerProcess->kill();
}

}  // namespace
