#pragma once

/// For a test of state that the library keeps for the whole life of its process (a singleton, a stored callback):
/// whatever ran before in this process must not reach it, whichever order the tests run in. Such a test begins with
///
///   if (!inOwnProcess()) return runInOwnProcess();
///
/// and so runs its body in a fresh run of this test binary that runs this test alone. The fixture is made in both
/// processes; the body's failures are printed by the child and fail the test here.

/// True in the fresh run that `runInOwnProcess` started for the current test.
bool inOwnProcess();

/// Runs the current test alone in a fresh process and expects it to pass there.
void runInOwnProcess();
