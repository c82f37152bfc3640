// PENDING: the answers of the identity extension and the outside sign-in events; until they are built each one
// changes nothing. The identity answers' own source replaces this file.

#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"

void SignInStateMachine::handlePallotWCallback(const std::string& /*answerXml*/) {}
void SignInStateMachine::handleAccessTokenStatus(PallotWResponse& /*answer*/) {}
void SignInStateMachine::handleStoreDeviceTokenResponse(PallotWResponse& /*answer*/) {}
void SignInStateMachine::handleLogOutUserForClientStatus(PallotWResponse& /*answer*/) {}
void SignInStateMachine::handleWicketUrlResponse(PallotWResponse& /*answer*/) {}
bool SignInStateMachine::checkCurrentDefaultUserAndRunSMEx(bool /*profileAvailable*/) {
  return true;
}
bool SignInStateMachine::checkCurrentDefaultUserAndRunSM() {
  return false;
}
bool SignInStateMachine::isCurrentUserChanged() {
  return false;
}
void SignInStateMachine::getTollanProfileForClient(const std::string& /*requestXml*/, const std::string& /*appletId*/,
                                                   const std::string& /*appletVersion*/) {}
