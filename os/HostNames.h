#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace os {

/// Whether a host name lies in the reserved domain "invalid", which never resolves. Lookups of such names fail at
/// once, without asking the network; the services' default hosts are named there.
bool neverResolves(std::string_view host);

/// The first IPv4 address of `host`. An address literal is its own; any other name is looked up in the hosts file,
/// then with the name servers of resolv.conf, or those of the "nameServers" setting. Nothing when the name does not
/// resolve, and nothing at once when the calling thread is asked to stop: the lookup is dropped then, so no thread
/// is left waiting for a name server that does not answer.
std::optional<in_addr> lookUpIPv4(const std::string& host);

}  // namespace os
