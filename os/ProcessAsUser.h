#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "os/ChildProcess.h"

namespace os {

/// Starts a program whose real and effective user and group ids are `uid` and `gid`, with that user's groups, so
/// it cannot take back the rights of this process. Only a privileged process can do it. The child inherits no
/// other descriptors than the standard ones. Nothing, with errno set, when it cannot be started or the identity
/// cannot be taken on.
std::optional<pid_t> startAsUser(const Command& command, uid_t uid, gid_t gid, const std::string& userName);

/// Waits until a child of this process ends, and leaves it to be reaped: its exit status, or the number of the
/// signal that ended it. Nothing when it is no child of ours (the host may reap children itself).
std::optional<int> waitForTermination(pid_t pid);

/// Reaps a child of `startAsUser` that has ended.
void reapUserChild(pid_t pid);

/// Lets a child of `startAsUser` be reaped once it ends, without anyone waiting for it.
void abandonUserChild(pid_t pid);

}  // namespace os
