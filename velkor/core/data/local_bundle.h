#pragma once

#include <utility>

#include <QString>

#include "velkor/core/base/json_io.h"

namespace velkor {

// Conversion of the analysis product into the two documents the data service publishes:
// "meta.json" and "comps.json". The client reads an analysis file through it in local mode, and
// the local service publishes its sample data with it, so both always agree.

inline constexpr int PUBLISH_SCHEMA_VERSION = 1;

struct TierBucket {
    const char *tier;
    double bound;  // highest rank fraction of the bucket
};
// Anything beyond the last bound is "C".
inline constexpr TierBucket TIER_BUCKETS[] = {{"S", 0.15}, {"A", 0.4}, {"B", 0.75}};

struct LocalBundle {
    Json meta;   // the "meta.json" document
    Json comps;  // the "comps.json" document
};

// Reads and converts an analysis file. Throws UserError when it cannot be read or is not JSON, or
// when a member the conversion needs is missing.
LocalBundle load_local_bundle(const QString &path);

// Converts an analysis document already in memory (same failures, without the reading).
LocalBundle convert_analysis(const Json &analysis);

Json build_meta(const Json &analysis);
// The "comps" array.
Json build_comps(const Json &analysis);
// The whole comps document around build_comps, with the members copied from `meta`.
Json build_comps_document(const Json &analysis, const Json &meta);

}  // namespace velkor
