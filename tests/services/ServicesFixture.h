#pragma once

#include <filesystem>
#include <string>

#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "platform/files/FileUtils.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "standins/http/CertificateAuthority.h"
#include "tests/ui/InProcessHost.h"

/// A context in this process with a signed-in user whose token is valid, and a certificate authority that the
/// library trusts for the stand-in services. The library's messages to itself are answered by its own handlers.
class ServicesTest : public InProcessHostTest {
protected:
  static constexpr const char* kToken = "access-token-51f3";
  static constexpr const char* kUser = "7B2E11AA00C0FFEE@norvu.test";

  ServicesTest() : authority(sandbox.root()) {
    sandbox.setSetting("caFile", authority.caFile());
    for (const char* own : {"GetUserProfileXml", "getTollanClientID"}) {
      respond(own, [this](const Sent& sent) {
        if (sent.targetID != "ZetHearth_core") return std::string();
        MessageObject message;
        message.message = sent.message;
        message.xmlData = sent.xmlData;
        return context->getMessageHandler()->handle(message);
      });
    }
    signIn(kUser);
  }

  /// A token valid for a day.
  void signIn(const std::string& userID) {
    UserProfileData& profile = *context->getUserProfile();
    profile.m_expiresIn = 86400;
    context->getSignInStateMachineObj()->resetAccessTokenToDefault();
    context->getSignInStateMachineObj()->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
    profile.setField(&UserProfileData::m_accessToken, kToken);
    profile.setField(&UserProfileData::m_userID, userID);
  }

  /// The folder of a user's feature cache.
  static std::string featureCacheFolder(const std::string& userID) {
    std::string folder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kUserNorvuTamsel, folder);
    return folder + "/com.norvu.tessel.container/features/" + userID;
  }

  /// The analytics events whose XML names `event`.
  std::vector<Sent> events(const std::string& event) const {
    std::vector<Sent> found;
    for (const Sent& sent : host.sent("tessel.analytics.solk.sendEvent")) {
      if (sent.xmlData.find(event) != std::string::npos) found.push_back(sent);
    }
    return found;
  }

  standins::CertificateAuthority authority;
};
