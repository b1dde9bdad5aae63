/*
 * Works out the key a request is counted under, from the connection's peer address and an optional
 * forwarded address. canonical_address gives one text form used to compare the peer with the
 * trusted proxy list. counted_form also unwraps IPv4-mapped addresses and cuts IPv6 down to its
 * /64 network. client_address uses the forwarded address only when the peer is listed as a trusted
 * proxy.
 */
#include "server/client_address.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace velkor::server {

namespace {

// Counted form: IPv4 as it is, IPv6 by its /64 network.
std::string counted_form(const std::string &text) {
    in_addr v4{};
    in6_addr v6{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return {};
    // An IPv4-mapped address carries the IPv4 address in its last four bytes, so it is counted
    // under the same text as the plain IPv4 form.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    // Zeroing the low eight bytes keeps the network prefix: 2001:db8:1:2:aaaa:bbbb:cccc:dddd
    // becomes 2001:db8:1:2::, and the result is 2001:db8:1:2::/64.
    std::memset(v6.s6_addr + 8, 0, 8);
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

}  // namespace

std::string canonical_address(const std::string &text) {
    in_addr v4{};
    in6_addr v6{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return inet_ntop(AF_INET6, &v6, out, sizeof out);
    return {};
}

std::string client_address(const std::string &peer, const std::string &real_ip,
                           const std::vector<std::string> &trusted_proxies) {
    std::string own = counted_form(peer);
    // Peer text that parses as neither family is used unchanged as its key.
    if (own.empty()) own = peer;
    if (real_ip.empty() || trusted_proxies.empty()) return own;
    const std::string canonical_peer = canonical_address(peer);
    // This is exact string equality, so a list entry matches only when written in the text form
    // inet_ntop produces.
    if (std::find(trusted_proxies.begin(), trusted_proxies.end(), canonical_peer) == trusted_proxies.end()) return own;
    std::string named = counted_form(real_ip);
    // A forwarded value that is no address falls back to the peer's own key and is never counted
    // as given.
    return named.empty() ? own : named;
}

}  // namespace velkor::server
