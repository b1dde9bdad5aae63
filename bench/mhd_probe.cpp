// A small HTTP service on GNU libmicrohttpd with the library's own limits switched on, to measure
// how far they go against hostile clients beside velkor-server's own front end (see
// bench/front_end_compare.sh). It answers:
//   GET  /data/meta.json   a small JSON document
//   GET  /data/comps.json  a large JSON document (5 MB by default), served from memory
//   POST /api/v1/echo      a JSON body of at most 64 KB, answered with its length
// Usage: bench_mhd_probe PORT [request-threads] [large-answer-bytes]
#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t MAX_BODY = 64 * 1024;
const std::string SMALL = "{\"patch\":\"17.2\"}";
std::string large;

// What one request has collected of its body.
struct Request {
    std::string body;
    bool too_large = false;
};

MHD_Result answer(MHD_Connection *connection, unsigned status, const std::string &json, bool persistent) {
    MHD_Response *response =
        persistent
            ? MHD_create_response_from_buffer(json.size(), const_cast<char *>(json.data()), MHD_RESPMEM_PERSISTENT)
            : MHD_create_response_from_buffer(json.size(), const_cast<char *>(json.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result handle(void *, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *upload_data, size_t *upload_size, void **state) {
    if (!*state) {
        *state = new Request;
        return MHD_YES;
    }
    auto *request = static_cast<Request *>(*state);
    if (*upload_size) {
        if (request->body.size() + *upload_size > MAX_BODY)
            request->too_large = true;
        else
            request->body.append(upload_data, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    const std::string path = url;
    if (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0) {
        if (path == "/data/meta.json") return answer(connection, 200, SMALL, true);
        if (path == "/data/comps.json") return answer(connection, 200, large, true);
        return answer(connection, 404, "{\"error\":\"not found\"}", true);
    }
    if (std::strcmp(method, "POST") == 0 && path == "/api/v1/echo") {
        if (request->too_large) return answer(connection, 413, "{\"error\":\"too large\"}", true);
        return answer(connection, 200, "{\"length\":" + std::to_string(request->body.size()) + "}", false);
    }
    return answer(connection, 405, "{\"error\":\"method\"}", true);
}

void completed(void *, MHD_Connection *, void **state, MHD_RequestTerminationCode) {
    delete static_cast<Request *>(*state);
    *state = nullptr;
}

void log_error(void *, const char *format, va_list arguments) { std::vfprintf(stderr, format, arguments); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [request-threads] [large-answer-bytes]\n", argv[0]);
        return 2;
    }
    const auto port = uint16_t(std::atoi(argv[1]));
    const unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : 16;
    large = "{\"comps\":[{\"filler\":\"" + std::string(argc > 3 ? size_t(std::atol(argv[3])) : 5u << 20, 'c') + "\"}]}";
    signal(SIGPIPE, SIG_IGN);
    // Blocked before the library starts its threads, so that only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The library's own limits, set like velkor-server's: 4096 connections, 64 per address, a
    // 5 s connection timeout (the library's is an idle timeout, restarted by every read), 64 KB
    // of memory per connection (the head must fit in it), strict parsing, epoll.
    MHD_Daemon *daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, port, nullptr, nullptr,
                                          &handle, nullptr, MHD_OPTION_SOCK_ADDR, &address,       //
                                          MHD_OPTION_THREAD_POOL_SIZE, threads,                   //
                                          MHD_OPTION_CONNECTION_LIMIT, 4096u,                     //
                                          MHD_OPTION_PER_IP_CONNECTION_LIMIT, 64u,                //
                                          MHD_OPTION_CONNECTION_TIMEOUT, 5u,                      //
                                          MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(64 * 1024),  //
                                          MHD_OPTION_STRICT_FOR_CLIENT, 1,                        //
                                          MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,                  //
                                          MHD_OPTION_NOTIFY_COMPLETED, &completed, nullptr,       //
                                          MHD_OPTION_EXTERNAL_LOGGER, &log_error, nullptr,        //
                                          MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "bench_mhd_probe: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u with %u threads\n", unsigned(port), threads);
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    MHD_stop_daemon(daemon);
    return 0;
}
