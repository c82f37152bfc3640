#pragma once

class ApplicationContext;
class UserProfileData;

/// Sign-in and sign-out.
// PENDING: the states, the identity requests and the retry, code-exchange and organisation threads
class SignInStateMachine {
public:
  SignInStateMachine(ApplicationContext* /*context*/, UserProfileData* /*profile*/) {}

  bool isAccessTokenExpired() const { return true; }
  void resetAccessTokenToDefault() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
