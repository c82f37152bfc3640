#pragma once

/// What the component manager does to the helper processes around their installs and updates: the companion
/// process, the file-sync process and the watchdog that pings them. The manager's process thread calls these in the
/// order of the events, with neither the manager's lock nor the timer registry's held; they may wait for a process
/// for minutes, and a stop of that thread ends the wait.
class LumoComponentProcesses {
public:
  virtual ~LumoComponentProcesses() = default;

  /// Stops pinging the companion process and ends it.
  virtual void stopCompanion();
  /// Starts the companion process again and has it watched.
  virtual void startCompanion();
  /// Stops watching the file-sync process, asks it to quit for an update and waits for it, killing it if need be.
  virtual void stopFileSyncForUpdate();
  /// Launches the file-sync process unless it runs, and has it watched.
  virtual void startFileSync();
  /// Puts the file-sync process under the watchdog again and tells the panels that file sync may resume.
  virtual void initializeSyncWorkflows();
};
