// The PostgreSQL engine of a build without libpq: URLs naming it are refused when read.
#include <stdexcept>

#include "server/database_engines.h"

namespace velkor::server {

const bool postgresql_engine_built = false;

std::unique_ptr<Connection> open_postgresql(const std::string &) {
    throw std::invalid_argument("this build has no PostgreSQL engine: use sqlite:PATH or leave --database out");
}

}  // namespace velkor::server
