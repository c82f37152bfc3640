#pragma once

#include <string>

/// After a completed sign-in: tells the file-sync side, the notification engine, the panels, the shared-libraries
/// helper, analytics, the tray icon and the command-centre broker that the user is signed in. Runs on the caller's
/// thread; each step logs its failure and the next one runs.
void initiateLoadWorkflow();

/// Tells a host extension the person GUID of the signed-in user; true whatever it answers.
bool setPersonGuidInCoreExt(const std::string& appletId, const std::string& guid);

/// Broadcasts "FinalizeSyncWorkflow"; with `freeze` the file-sync process leaves the watchdog first.
void finalizeSyncWorkflows(const std::string& eventType, const std::string& selfUpdate, const std::string& errorType,
                           const std::string& errorCode, const std::string& progress, bool freeze);

/// Puts the file-sync process under the watchdog and broadcasts "InitSyncWorkflow".
void initializeSyncWorflows();

/// Refetches the marketing context for the signed-in user and reports the outcome to analytics.
void fetchMarketingContextData();
