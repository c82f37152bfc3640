#include "selfupdate/SelfUpdateStateMachine.h"

#include "platform/logging/Log.h"

namespace {

const Log kLog("SelfUpdateStateMachine");

}  // namespace

// PENDING: the run loop and its steps; until then an entry point leaves the machine as it is.
void SelfUpdateStateMachine::launchSelfUpdateWorkflow(const std::string& /*marlPath*/, bool /*onLoadCheck*/) {}
// PENDING: the run loop and its steps.
void SelfUpdateStateMachine::resumeSelfUpdateWorkFlow(SelfUpdateUIEvent /*event*/, const std::string& /*data*/) {}
// PENDING: the run loop and its steps.
void SelfUpdateStateMachine::onProxyCredentialUpdate() {}
// PENDING: closing the update screen or cancelling the running update.
bool SelfUpdateStateMachine::handleQuitWorkflow() {
  return false;
}

bool SelfUpdateStateMachine::exitSelfUpdateMachine() {
  return true;  // PENDING: forcing the machine idle, with the run loop
}
void SelfUpdateStateMachine::exitStateMachine() {}  // PENDING: with the run loop
bool SelfUpdateStateMachine::setStateMachineRunning() {
  return false;  // PENDING: with the run loop
}
void SelfUpdateStateMachine::changeState(SelfUpdateStates /*state*/, SelfUpdateWorkflow /*workflow*/) {
  // PENDING: with the run loop
}
std::string SelfUpdateStateMachine::getVersionXML() const {
  return {};  // PENDING: the version document, with the update check
}
void SelfUpdateStateMachine::signalSUCancellation() {}  // PENDING: with the launcher state manager

void SelfUpdateStateMachine::readPrefAndUpdateService() {
  kLog.trace("readPrefAndUpdateService entered ");
  // PENDING: removing stale launcher copies and reading the auto-update preference, with the update check
}

bool SelfUpdateStateMachine::sendSelfUpdateDisabledAnalytics(SelfUpdateErrorStates error, const int& subCode,
                                                             std::map<std::string, std::string> /*extra*/) {
  kLog.info("SelfUpdateStateMachine::sendSelfUpdateDisabledAnalytics | ErrorCode:%d SubErrorCode:%d",
            static_cast<int>(error), subCode);
  // PENDING: the detection event, with the machine's analytics
  return true;
}

void SelfUpdateStateMachine::unFreezePanels() {}  // PENDING: with the update screen
void SelfUpdateStateMachine::stopThreads() {}     // PENDING: with the launcher state manager
