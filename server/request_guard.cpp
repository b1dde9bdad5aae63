#include "server/request_guard.h"

#include "server/request_json.h"

namespace velkor::server {

namespace {

bool carries_body(const std::string &method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

httplib::Server::HandlerResponse refuse(httplib::Response &response, int status, const char *message) {
    send_error(response, status, message);
    // The body was never read, so the connection cannot carry another request.
    response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

httplib::Server::HandlerResponse refuse_unbounded_request(const httplib::Request &request,
                                                          httplib::Response &response) {
    // A chunked body has no length to check before it is read whole.
    if (request.has_header("Transfer-Encoding")) return refuse(response, 411, "请求内容必须声明长度");
    if (carries_body(request.method) && !request.has_header("Content-Length"))
        return refuse(response, 411, "请求内容必须声明长度");
    // A compressed body would be inflated past the length limit.
    if (request.path.rfind("/api/", 0) == 0 && request.has_header("Content-Encoding") &&
        request.get_header_value("Content-Encoding") != "identity")
        return refuse(response, 415, "不接受压缩的请求内容");
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace velkor::server
