#pragma once

#include <memory>
#include <string>

#include "server/database.h"

namespace velkor::server {

// A SQLite connection in WAL mode with foreign keys on.
std::unique_ptr<Connection> open_sqlite(const std::string &path);
// A PostgreSQL connection (libpq) to a connection URI, client encoding UTF-8.
std::unique_ptr<Connection> open_postgresql(const std::string &uri);

}  // namespace velkor::server
