#pragma once

#include <string>

#include "core/workflows/ComponentCalls.h"

/// The sign-in state machine's completion callback for sign-in, re-authorisation and sign-out. Runs on the thread
/// on which the machine finished; "true".
std::string onSignInWorkflowFinished(workflowcalls::SignInWorkflow workflow);

/// Starts a sign-in unless start-up is still running or a sign-in is under way: "false" only when one is under way
/// without error.
std::string StartSignInWorkflow();
