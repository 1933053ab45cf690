// The client address behind trusted proxies, from X-Forwarded-For.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vormika::station {

// Every X-Forwarded-For field of a request, in order, read as one list; each proxy appends the address it
// received the request from, so only the entries the trusted proxies wrote mean anything: the client is the
// trustedHops-th from the right (the rightmost behind one proxy). Whatever the client wrote itself stands to
// the left and is never taken. With fewer entries than hops, the leftmost is the farthest known. An entry
// that is not an IP address (with or without a port) gives the peer's own address, so that junk values all
// count as one client. No field at all: the peer.
std::string ForwardedClient(const std::vector<std::string_view>& fields, int trustedHops, const std::string& peer);

}  // namespace vormika::station
