#pragma once

#include <memory>
#include <string>

#include <QString>

#include "velkor/core/data/api_client.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

// The sample comps the local service publishes, as its three documents.
struct PublishedSample {
    Json meta, static_document, comps;
};
PublishedSample publish_sample(const QString &patch = QStringLiteral("17.1"));

// A data client whose cache (in `cache_root`) holds the sample, loaded once: its units, items and
// details are those of the sample, and it makes no request.
std::shared_ptr<ApiClient> sample_api(const QString &cache_root);

}  // namespace velkor::test
