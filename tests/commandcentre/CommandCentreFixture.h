#pragma once

#include <sys/stat.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageObject.h"
#include "os/FileContents.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"
#include "tests/signin/SignInFixture.h"

/// A context that sends to a FakeHost, an identity service on loopback, and an opener that writes down each URL it
/// is given. The host core reports the machine online unless a test says otherwise.
class CommandCentreTest : public SignInTest {
protected:
  static constexpr const char* kToken = "token-5e2b9a";

  CommandCentreTest() : authority(sandbox.root()), identity(authority.issue("identity")) {
    sandbox.setSetting("caFile", authority.caFile());
    sandbox.setSettingJson("identityServiceHosts", "{\"PROD\": \"" + identity.url().substr(8) + "\"}");
    openedFile = sandbox.path("opened.txt");
    const std::string opener =
        sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + openedFile + "\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
    host.reply = [this](const FakeHost::Sent& sent) { return answer(sent); };
  }

  /// What the host answers; a test may add to it by overriding `extraAnswer`.
  std::string answer(const FakeHost::Sent& sent) {
    if (sent.message == "IsOnline") return online ? "true" : "false";
    return extraAnswer(sent);
  }
  virtual std::string extraAnswer(const FakeHost::Sent&) { return ""; }

  /// Signs a user in as the identity extension's profile answer does.
  void signIn() {
    const std::string profileJson = R"({"userId":"user-9@norvu.test","email":"sam@example.test",)"
                                    R"("displayName":"Sam","access_token":")" +
                                    std::string(kToken) + R"(","expires_in":86400000})";
    answerProfile(profileJson);
    ASSERT_TRUE(context->isAccessTokenValid());
  }

  /// The URLs the opener was given once `last` is among them; an open that came after `last` may be missing.
  std::vector<std::string> openedUntil(const std::string& last) {
    std::vector<std::string> urls;
    const bool seen = eventually([&] {
      urls.clear();
      std::istringstream lines(os::readFile(openedFile).value_or(""));
      for (std::string line; std::getline(lines, line);) urls.push_back(line);
      return !urls.empty() && urls.back() == last;
    });
    EXPECT_TRUE(seen) << "the opener was not given " << last;
    return urls;
  }
  /// Everything opened so far, proved by opening a marker last.
  std::vector<std::string> opened() {
    const std::string marker = "https://marker.invalid/" + std::to_string(++markers);
    TamselUtils::ProcessUtils::OpenURL(marker, false);
    std::vector<std::string> urls = openedUntil(marker);
    if (!urls.empty()) urls.pop_back();
    return urls;
  }

  /// What went to the broker under that name.
  std::vector<FakeHost::Sent> toBroker(const std::string& name) const {
    std::vector<FakeHost::Sent> found;
    for (const auto& sent : host.sent(name)) {
      if (sent.targetType == "CmdCtr") found.push_back(sent);
    }
    return found;
  }

  /// A request from a sibling process.
  static MessageObject request(const std::string& name, const std::string& xml, const std::string& source = "TIDEWELL",
                               const std::string& version = "4.2") {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    message.sourceID = source;
    message.sourceVersion = version;
    return message;
  }

  standins::CertificateAuthority authority;
  standins::HttpServer identity;
  std::string openedFile;
  std::atomic<bool> online = true;
  int markers = 0;
};
