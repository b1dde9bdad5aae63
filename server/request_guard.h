#pragma once

#include <httplib.h>

namespace velkor::server {

// The check every request passes before routing, while its body is still unread: bodies the
// service cannot bound (no declared length, chunked, compressed) are refused with the service's
// JSON error. Install as the pre-routing handler. (Multi-range requests are handled where the
// head is read, in BoundedHttpServer.)
httplib::Server::HandlerResponse refuse_unbounded_request(const httplib::Request &request,
                                                          httplib::Response &response);

}  // namespace velkor::server
