#pragma once

#include <string>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/xml/XmlBuilder.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"

/// A context whose gateway sends to a FakeHost, and its sign-in machine.
class SignInTest : public RootTest {
protected:
  using M = SignInStateMachine;

  SignInTest() {
    context = ApplicationContext::GetInstance();
    host.serve(*context->getExternalGateway());
    machine = context->getSignInStateMachineObj();
    profile = context->getUserProfile();
  }
  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override { ApplicationContext::DestroyInstance(); }

  /// Hands the machine, while it fetches the access token, the identity extension's answer with this profile.
  void answerProfile(const std::string& profileJson) {
    machine->changeState(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
    context->getPallotLibHelperObj()->getTollanProfile(false);
    machine->handlePallotWCallback(XmlBuilder("response")
                                       .add("id", host.identityRequestId("GetTollanProfile"))
                                       .add("api", "GetTollanProfile")
                                       .add("status", "success")
                                       .add(XmlBuilder("data").add("profileData", profileJson))
                                       .str());
  }

  /// How many times the machine has run: each run names the launcher's workflow to analytics.
  std::size_t runs() const { return host.sent("SetRunnelWorkflowID").size(); }
  /// The analytics events of that name, in their event form.
  std::vector<FakeHost::Sent> events(const std::string& name) const {
    std::vector<FakeHost::Sent> found;
    for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
      if (sent.xmlData.find(name) != std::string::npos) found.push_back(sent);
    }
    return found;
  }
  bool stateIs(M::SignInStates state, M::SignInWorkflow workflow, M::SignInErrorStates error) const {
    return machine->getCurrentSignInState() == state && machine->getCurrentSignInWorkflow() == workflow &&
           machine->getCurrentSignInErrorState() == error;
  }

  FakeHost host;
  ApplicationContext* context = nullptr;
  SignInStateMachine* machine = nullptr;
  UserProfileData* profile = nullptr;
};
