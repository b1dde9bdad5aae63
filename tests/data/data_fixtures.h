#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "velkor/core/base/json_io.h"

namespace velkor::test {

// Rows of a reference table (key, Chinese name[, code]), comment lines skipped.
QList<QStringList> reference_rows(const QString &file_name);
// Chinese display name of a hero, trait or item key from the reference tables.
QString reference_name(const QString &key);

// A small static document for set 17: the reference heroes (costs and traits invented), the
// reference traits with invented tiers and the reference items with invented recipes.
Json sample_static_document();
Json sample_meta(const QString &patch = QStringLiteral("17.2"), const Json &season = "17");
// A comps document with a few comps on reference heroes, each with a detail.
Json sample_comps_document();

// The display text of the UserError that `run` throws, or the empty text when it succeeds.
QString user_error_text(const std::function<void()> &run);

}  // namespace velkor::test
