#pragma once

#include <string>

// PENDING: fold into the Linux layer's distributed notifications once they are there.
// A notification is one line "name<TAB>object" written to every listener's FIFO in the notification folder of the
// root; a listener that is not reading misses it, as a deaf observer would.

/// The folder in which listeners keep their FIFOs.
std::string distributedNotificationFolder();

/// Delivers to every listener there is now. False when the folder cannot be read.
bool postDistributedNotification(const std::string& name, const std::string& object);
