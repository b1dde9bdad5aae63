#pragma once

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "server/bounded_http_server.h"
#include "server/community_store.h"
#include "server/data_documents.h"
#include "server/database.h"
#include "server/image_store.h"
#include "server/security.h"
#include "server/server_settings.h"

namespace velkor::server {

// The whole service in one object: the community API under /api/v1/, the uploaded images and the
// data documents under /data/, over one HTTP server.
class VelkorServer {
public:
    // Opens (and on first start creates) the database and image folder under the data folder and
    // loads the data documents named by the settings. Throws std::runtime_error on failure.
    explicit VelkorServer(const ServerSettings &settings);
    VelkorServer(const ServerSettings &settings, DataDocuments documents);
    ~VelkorServer();

    // Binds the listen address; returns the port (the chosen one when the settings say 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind();
    // Serves until stop(); call after bind().
    void listen();
    void stop();
    bool running() const { return http_.serving(); }

    int port() const { return port_; }
    std::string base_url() const;
    Database &database() { return *db_; }

    // The largest request body accepted: the image limit in Base64 plus room for the text.
    size_t max_body_bytes() const;

private:
    void install_routes();
    std::optional<Account> optional_account(const httplib::Request &request);
    Account required_account(const httplib::Request &request);
    // The address the request's attempts are counted under.
    std::string address_of(const httplib::Request &request) const;

    ServerSettings settings_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<PasswordHasher> hasher_;
    std::unique_ptr<ImageStore> images_;
    std::unique_ptr<CommunityStore> store_;
    DataDocuments documents_;
    BoundedHttpServer http_;
    int port_ = 0;
};

// The bearer token of the "Authorization" header, or nullopt when there is none.
std::optional<std::string> bearer_token(const httplib::Request &request);

}  // namespace velkor::server
