/*
 * Turns away any /api/ request whose body is compressed, before routing, using the service's JSON
 * error and a 415 status. Other paths, and bodies marked "identity", go on to the routes.
 */
#include "server/request_guard.h"

#include "server/request_json.h"

namespace velkor::server {

httplib::Server::HandlerResponse refuse_unbounded_request(const httplib::Request &request,
                                                          httplib::Response &response) {
    // A compressed body would be inflated past the length limit.
    if (request.path.rfind("/api/", 0) == 0 && request.has_header("Content-Encoding") &&
        request.get_header_value("Content-Encoding") != "identity") {
        send_error(response, 415, "不接受压缩的请求内容");
        response.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace velkor::server
