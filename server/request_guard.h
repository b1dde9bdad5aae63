#pragma once

#include <httplib.h>

namespace velkor::server {

// The check every request passes before routing: compressed bodies, which would be inflated past
// the length limit, are refused with the service's JSON error. Install as the pre-routing
// handler. (Framing, lengths and heads are checked where requests are read, in RequestHead.)
httplib::Server::HandlerResponse refuse_unbounded_request(const httplib::Request &request, httplib::Response &response);

}  // namespace velkor::server
