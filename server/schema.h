#pragma once

#include "server/database.h"

namespace velkor::server {

// The schema version stored in the database; 0 for an empty database or one made before
// versions were recorded.
int stored_schema_version(Connection &c);

// Creates or upgrades the schema to Database::SCHEMA_VERSION. Runs inside the caller's
// transaction, which on PostgreSQL must already hold the schema lock (schema_lock_statement).
// Throws DatabaseError for a database made by a newer program.
void upgrade_schema(Connection &c);

// PostgreSQL: taken first in the upgrade transaction so that instances starting together
// upgrade one after another.
inline constexpr const char *POSTGRES_SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(7310452031)";

}  // namespace velkor::server
