#pragma once

#include <string>
#include <vector>

namespace velkor::server {

// The address a request is counted under: the peer's own or, when the peer is one of the trusted
// proxies, the address that proxy names in its X-Real-IP header. An IPv4 address is given as it
// is (also when written as an IPv4-mapped IPv6 address); an IPv6 address by its /64 network, which
// one host usually holds whole. Text that is no address is given back unchanged.
std::string client_address(const std::string &peer, const std::string &real_ip,
                           const std::vector<std::string> &trusted_proxies);

// The address in one canonical text form, or "" when the text is no IPv4 or IPv6 address.
std::string canonical_address(const std::string &text);

}  // namespace velkor::server
