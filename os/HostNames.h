#pragma once

#include <string_view>

namespace os {

/// Whether a host name lies in the reserved domain "invalid", which never resolves. Lookups of such names fail at
/// once, without asking the network; the services' default hosts are named there.
bool neverResolves(std::string_view host);

}  // namespace os
