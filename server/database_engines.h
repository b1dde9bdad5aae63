#pragma once

#include <memory>
#include <string>

#include "server/database.h"

namespace velkor::server {

// A SQLite connection in WAL mode with foreign keys on. Without `create` a missing file is not
// made anew (an empty database in its place would take writes that the real one never sees); the
// failure is then DatabaseUnavailable.
std::unique_ptr<Connection> open_sqlite(const std::string &path, bool create = true);
// A PostgreSQL connection (libpq) to a connection URI, client encoding UTF-8.
std::unique_ptr<Connection> open_postgresql(const std::string &uri);
// False in a build without the PostgreSQL engine (Windows): postgresql:// URLs are refused.
extern const bool postgresql_engine_built;

}  // namespace velkor::server
