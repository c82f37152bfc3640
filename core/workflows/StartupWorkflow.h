#pragma once

#include <string>

class ApplicationContext;

/// The identity environment: the local configuration's "TOLLAN_ENV", else the one the context holds.
std::string getTollanEnvPreference();

/// The start-up thread: runs the library's start-up once, in order, then ends. `context` is the ApplicationContext.
/// Teardown joins it before anything is deleted.
void* MainWorkflow(void* context);

/// Starts MainWorkflow on the context's start-up holder. False, with nothing started, once the stop flag is set.
bool startMainWorkflowThread(ApplicationContext& context);
