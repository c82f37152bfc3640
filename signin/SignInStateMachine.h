#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/Event.h"
#include "platform/threads/Guarded.h"
#include "platform/threads/NativeCriticalSection.h"

class ApplicationContext;
class ContainerMediator;
class PallotWResponse;
class SignInViewMediator;
class TollanLibHelper;
class UserProfileData;

namespace TamselUtils {
class NativeThread;
}

/// Gets the user signed in with a device token and a valid access token, keeps that token fresh and signs the user
/// out again. The context owns the one machine of the library.
///
/// The machine is a three-field state (state, workflow, error state) and `executeStateMachine`, which performs the
/// action of the current state. Callers change the fields and then run the machine, on any thread.
///
/// Locks, all recursive, in this order: `m_executionLock` serialises runs (a run may run the machine again on its
/// own thread); inside it `m_currentStateLock` (the write of the three fields) and `m_tokenValidityLock` (the token
/// clock) are each taken alone, never together, and never across a send. The three fields are atomic, so readers
/// take no lock. The periodic tick only tries the execution lock and skips the tick when a run holds it. Answer
/// handlers change the fields outside the execution lock and never wait for it but to run the machine.
///
/// Threads it owns: the auto-retry thread and the code-exchange threads. `stopThreads` stops, wakes and joins them;
/// the context's teardown calls it, beside the profile's own stop of its organisation fetch, before anything they
/// use is deleted.
class SignInStateMachine {
public:
  // The values are compared by other components and are fixed.
  enum SignInStates : std::int32_t {
    SIGNING_IN_DEFAULT_USER = 0,
    FETCHING_WICKET_URL = 1,
    SHOWING_SIGN_IN_WORKFLOW = 2,
    LOADING_SIGN_IN_SCREEN = 3,  // reserved, as are 4, 6 to 11 and 19 to 21: never entered
    SHOWING_SIGN_IN_SCREEN = 4,
    WAITING_USER_SIGN_IN_RESPONSE = 5,
    LOADING_WICKET_POLLING_SCREEN = 6,
    SHOWING_WICKET_POLLING_SCREEN = 7,
    LOADING_WICKET_ERROR_SCREEN = 8,
    SHOWING_WICKET_ERROR_SCREEN = 9,
    LOADING_JUMP_URL_SCREEN = 10,
    SHOWING_JUMP_URL_SCREEN = 11,
    CONVERTING_AUTH_CODE = 12,
    STORING_DEVICE_TOKEN = 13,
    FETCHING_ACCESS_TOKEN = 14,
    WAITING_SIGN_OUT_ENABLE = 15,
    SIGNING_OUT = 16,
    WAITING_SIGNING_OUT_RESPONSE = 17,
    SIGNED_IN_STATE = 18,
    LOADING_TYPE3_SIGN_IN_SCREEN = 19,
    SHOWING_TYPE3_SIGN_IN_SCREEN = 20,
    WAITING_USER_TYPE3_SIGN_IN_SCREEN = 21,
    VOID_STATE = 22,  // passed to changeState: keep the state
  };

  enum SignInWorkflow : std::int32_t {
    IDLE_SIGN_IN_WORKFLOW = 0,
    SIGN_IN_WORKFLOW = 1,
    AUTHORISE_USER_WORKFLOW = 2,  // renewal of a signed-in user's access token
    SIGN_OUT_WORKFLOW = 3,
    VOID_WORKFLOW = 4,  // keep the workflow
  };

  enum SignInErrorStates : std::int32_t {
    TOLLAN_NETWORK_ERROR_STATE = 0,
    TOLLAN_HTTP_RETRYABLE_ERROR_STATE = 1,
    TOLLAN_PROXY_ERROR_STATE = 2,
    TOLLAN_ACCOUNT_ERROR_STATE = 3,
    TOLLAN_GENERIC_ERROR_STATE = 4,
    TOLLAN_ERROR_NONE = 5,
    VOID_ERROR_STATE = 6,  // keep the error state
  };

  /// Why the next sign-out happens; the sign-out analytics report it.
  enum SignOutReason : std::int32_t {
    SIGN_OUT_NO_REASON = 0,
    SIGN_OUT_USER_CLICKED = 1,
    SIGN_OUT_BY_PRODUCT = 2,  // the identity extension has already signed the user out
    SIGN_OUT_IDENTITY_ERROR = 3,
    SIGN_OUT_REDIRECTION = 4,
    SIGN_OUT_AUTOMATIC = 5,  // the user changed in another process
  };

  enum SignInReason : std::int32_t {
    SIGN_IN_BY_USER = 0,
    SIGN_IN_BY_PRODUCT = 1,
  };

  enum SignInUIEvent : std::int32_t {
    UI_EVENT_RETRY = 1,              // retry after a network or HTTP error
    UI_EVENT_RESTART = 2,            // restart sign-in
    UI_EVENT_PROXY_CREDENTIALS = 3,  // proxy credentials entered
  };

  /// Called when its workflow completes, with that workflow; the text it returns is not used.
  using WorkflowCompleteCallback = std::string (*)(SignInWorkflow);

  SignInStateMachine(ApplicationContext* context, UserProfileData* profile);
  ~SignInStateMachine();
  SignInStateMachine(const SignInStateMachine&) = delete;
  SignInStateMachine& operator=(const SignInStateMachine&) = delete;

  /// Stops, wakes and joins the retry and code-exchange threads. Idempotent; afterwards no thread of the machine
  /// starts again.
  void stopThreads();
  /// The quit sequence calls it; it does nothing.
  void shutDown() {}

  // The state.
  void changeState(SignInStates state, SignInWorkflow workflow, SignInErrorStates error);
  void resetStateMachine();
  /// Performs the action of the current state. Runs nest on one thread; other threads wait.
  void executeStateMachine();
  SignInStates getCurrentSignInState() const { return m_currentState; }
  SignInWorkflow getCurrentSignInWorkflow() const { return m_currentWorkflow; }
  SignInErrorStates getCurrentSignInErrorState() const { return m_currentErrorState; }
  /// The exact name of a state (`isState`), else of a workflow (`isWorkflow`), else of an error state.
  static std::string getEnumToString(int value, bool isState, bool isWorkflow, bool isError);

  // Requests of clients and of the sign-in page.
  /// Starts `workflow` only while no other runs; then always runs the machine.
  void handleClientRequests(SignInWorkflow workflow);
  /// `type` is "DeviceToken", "AuthCode", "AccessToken" or anything else for a page error.
  void handleSignInWorkflowResponse(const std::string& type, const std::string& value);
  void setWorkflowCompleteCallback(SignInWorkflow workflow, WorkflowCompleteCallback callback);
  void setSignoutType(SignOutReason reason) { m_signOutReason = reason; }
  void setSigninType(SignInReason reason) { m_signInReason = reason; }
  SignOutReason getSignoutType() const { return m_signOutReason; }
  SignInReason getSigninType() const { return m_signInReason; }
  void setTidewellSignOutAckReceivedStatus(bool received) { m_tidewellSignOutAckReceived = received; }
  bool getTidewellSignOutAckReceivedStatus() const { return m_tidewellSignOutAckReceived; }

  SignInViewMediator* getSignInViewMediator() { return m_signInViewMediator.get(); }
  ContainerMediator* getContainerMediator() { return m_containerMediator.get(); }
  TollanLibHelper* getTollanLibHelper() { return m_tollanLibHelper.get(); }

  // Steps of the sign-in road.
  /// Whether the identity extension holds a device token or a current user (which is written into the profile).
  bool isUserSignedIn();
  bool loadSignInScreen();
  void fetchAccessToken();
  void handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  void recreateJSView();
  bool isDelegatedSignIn() const { return m_delegatedSignIn; }

  // Errors and retry.
  /// The last three characters of the text as an HTTP status that is worth retrying.
  static bool isHTTPErrorRetryable(const std::string& statusText);
  /// The last three characters of the text as a status from 400 to 599.
  static bool isErrorHttpFailure(const std::string& statusText);
  /// Classifies a failure of the delegated sign-in pages or of the code exchange, then acts on it.
  void handleDelegatedSignInError(int status);
  /// Acts on the current error state; `body` is the identity service's error body, if any.
  void executeErrorState(const std::string& body);
  /// Wakes the auto-retry thread at once.
  void triggerManualRetry();
  void handleUIEvents(SignInUIEvent event, const std::string& data = "");
  void storeProxyCredentials(const std::string& user, const std::string& password, bool saveOnDisk);
  std::uint32_t getAutoRetryCount() const { return m_autoRetryCount; }
  std::uint32_t getNetworkRetryCount() const { return m_networkRetryCount; }
  /// The pending wait of the auto-retry thread in milliseconds; 0 when none is pending.
  std::int64_t getRetryWaitMs() const { return m_retryWaitMs; }

  // The access token's clock.
  /// One tick of the periodic refresh timer, `period` seconds after the last; `period` must not be 0.
  void periodicRefreshSignal(unsigned int period);
  bool isAccessTokenExpired();
  /// Restarts the clock (at 0 while signing out) and forgets the profile's access token.
  void resetAccessTokenToDefault();
  /// The validity in seconds of a token that lives `expiresIn` seconds.
  static std::uint64_t tokenValidityFor(std::uint64_t expiresIn);

  // Context values of the command line, the sign-in page's screen, the jump-token body.
  void setContextUserGuid(const std::string& value) { m_contextUserGuid.set(value); }
  void setContextComName(const std::string& value) { m_contextComName.set(value); }
  void setContextSvcName(const std::string& value) { m_contextSvcName.set(value); }
  std::string getContextUserGuid() const { return m_contextUserGuid.get(); }
  std::string getContextComName() const { return m_contextComName.get(); }
  std::string getContextSvcName() const { return m_contextSvcName.get(); }
  void resetConflictAnalyticsParams();
  /// Reports a user switch named on the command line, once signed in.
  void sendConflictUserGuidAnalytics();
  void handleSwitchToTollanScreen(const std::string& screenId, const std::string& messageXml);
  std::string getCurrentTollanScreen() const { return m_currentTollanScreen.get(); }
  /// The form body of a jump-token request. It holds the access token: never log it.
  static std::string constructTollanJumpURLBody(const UserProfileData& profile, const std::string& env,
                                                const std::string& targetClientId, const std::string& redirectUri,
                                                const std::string& scope, const std::string& responseType,
                                                const std::string& locale);
  /// The sign-in context parameters for the device's registration id, as query text beginning with "&"; empty
  /// without a registration id or when the service cannot be asked.
  std::string getLicensingSignInContext();

  // Answers of the identity extension and outside sign-in events, defined with the identity requests.
  void handlePallotWCallback(const std::string& answerXml);
  void handleAccessTokenStatus(PallotWResponse& answer);
  void handleStoreDeviceTokenResponse(PallotWResponse& answer);
  void handleLogOutUserForClientStatus(PallotWResponse& answer);
  void handleWicketUrlResponse(PallotWResponse& answer);
  bool checkCurrentDefaultUserAndRunSMEx(bool profileAvailable);
  bool checkCurrentDefaultUserAndRunSM();
  bool isCurrentUserChanged();
  void getTollanProfileForClient(const std::string& requestXml, const std::string& appletId,
                                 const std::string& appletVersion);
  /// The completion function registered for `workflow`, or null.
  WorkflowCompleteCallback workflowCallback(SignInWorkflow workflow) const;

private:
  struct CodeExchange;
  /// One run of the machine, or a tick, holding the execution lock. The outermost one, once it has let the lock go,
  /// completes a sign-out whose answer came while its view was being recreated.
  class Run {
  public:
    explicit Run(SignInStateMachine& machine);
    Run(SignInStateMachine& machine, std::try_to_lock_t);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    bool ownsLock() const { return m_owns; }

  private:
    SignInStateMachine& m_machine;
    bool m_owns = false;
  };

  void signOut();
  /// The end of a sign-out once its answer is in and the view recreated; runs with no lock of the machine held.
  void completeSignOut(const PallotWResponse& answer);
  void completeHeldSignOut();
  void startCodeExchange();
  void convertAuthCodeToDeviceToken(const std::string& authCode);
  void beginAutoRetry();
  void startAutoRetry(std::int64_t waitMs);
  /// The wait in milliseconds that a failed answer's body asks for: 0 for none, for one that is not a whole number
  /// or is negative, and never more than a few minutes.
  std::int64_t retryAfterFromBody(const std::string& body) const;
  void executeNetworkError();
  void executeHttpRetryableError(const std::string& body);
  void executeAccountError(const std::string& body);
  void executeGenericError(const std::string& body);
  void sendDelegatedSignInAnalytics(const std::map<std::string, std::string>& attributes);
  void sendSignInCompleteAnalytics();

  ApplicationContext* const m_appContext;  // not owned
  UserProfileData* const m_userProfile;    // not owned

  std::atomic<SignInStates> m_currentState = SIGNING_IN_DEFAULT_USER;
  std::atomic<SignInWorkflow> m_currentWorkflow = IDLE_SIGN_IN_WORKFLOW;
  std::atomic<SignInErrorStates> m_currentErrorState = TOLLAN_ERROR_NONE;

  std::unique_ptr<TollanLibHelper> m_tollanLibHelper;
  std::unique_ptr<ContainerMediator> m_containerMediator;
  std::unique_ptr<SignInViewMediator> m_signInViewMediator;

  std::atomic<bool> m_delegatedSignIn = false;
  Guarded<std::string> m_externalSignInUrl;
  Guarded<std::string> m_authCode;  // never logged
  Guarded<std::string> m_currentTollanScreen;
  Guarded<std::string> m_errorBody;
  std::atomic<bool> m_tidewellSignOutAckReceived = false;
  std::atomic<bool> m_signingOut = false;
  std::atomic<SignOutReason> m_signOutReason = SIGN_OUT_NO_REASON;
  std::atomic<SignInReason> m_signInReason = SIGN_IN_BY_USER;
  Guarded<std::map<SignInWorkflow, WorkflowCompleteCallback>> m_workflowCallbacks;

  Guarded<std::string> m_contextUserGuid;
  Guarded<std::string> m_contextComName;
  Guarded<std::string> m_contextSvcName;

  // Retry. The two events live as long as the machine; only the retry thread waits on them.
  std::atomic<std::uint32_t> m_networkRetryCount = 5;
  std::atomic<std::uint32_t> m_autoRetryCount = 0;
  std::atomic<std::uint32_t> m_wicketUrlRetryCount = 0;
  std::atomic<std::int64_t> m_retryWaitMs = 0;
  TamselUtils::Event m_EventAutoRetry;           // the idle event: a new wait is set
  TamselUtils::Event m_EventInterruptAutoRetry;  // cuts a running wait short

  // Token clock; guarded by m_tokenValidityLock, the tick counts written only by the tick and a sign-in.
  std::int64_t m_tokenStartTime = 0;
  std::uint64_t m_tokenValidity = 0;
  std::atomic<std::uint64_t> m_tokenTickCount = 0;
  std::atomic<std::uint64_t> m_tokenTickBound = 0;
  std::atomic<std::uint64_t> m_userCheckTickCount = 0;
  std::atomic<std::uint64_t> m_userCheckTickLimit = 0;

  TamselUtils::NativeCriticalSection m_tokenValidityLock{"TESSEL.DIRIRODOV.AV.ACCESSTOKENVALIDITY.LOCK.ID"};
  TamselUtils::NativeCriticalSection m_currentStateLock{"TESSEL.DIRIRODOV.AV.CURRENTSIGNINSTATE.LOCK.ID"};
  TamselUtils::NativeCriticalSection m_executionLock{"TESSEL.DIRIRODOV.AV.SIGNINEXEXECUTION.LOCK.ID"};
  int m_runDepth = 0;  // guarded by m_executionLock

  // A sign-out's answer waits here while the run that asked for it has not yet recreated the view, so that the
  // answer's handler never waits for that run. `m_signOutAnswerMutex` guards the three fields and is a leaf. Only
  // the thread of that run completes a held answer: a tick that takes the machine as the run lets it go runs under
  // the timer registry's lock and must not wait there for the file-sync process.
  std::mutex m_signOutAnswerMutex;
  bool m_recreatingView = false;
  std::unique_ptr<PallotWResponse> m_heldSignOutAnswer;
  std::thread::id m_signOutRunThread;

  // The machine's threads. `m_threadsMutex` is a leaf: never held across a start's callee, a join or a send.
  std::mutex m_threadsMutex;
  bool m_stopping = false;  // guarded by m_threadsMutex; once set no thread starts
  std::atomic<bool> m_stopRequested = false;
  std::unique_ptr<TamselUtils::NativeThread> m_autoRetryThread;
  std::vector<std::unique_ptr<TamselUtils::NativeThread>> m_codeExchangeThreads;  // finished ones are reaped
  std::atomic<bool> m_codeExchangeRunning = false;
};
