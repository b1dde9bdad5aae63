#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

namespace velkor {

// Hero id → display name, in the order the data gave them; earlier entries win ties.
using HeroNameTable = std::vector<std::pair<QString, QString>>;

struct HeroMatch {
    std::optional<QString> hero_id;  // absent below the acceptance threshold
    double score = 0.0;
};

inline constexpr double HERO_MATCH_THRESHOLD = 0.55;

// The Ratcliff/Obershelp "gestalt" similarity of two code-point sequences, no element treated as
// junk: 2·M / (|a| + |b|), M the characters of the matching blocks found by taking the longest
// common block (earliest in `a`, then in `b`, on ties) and recursing left and right of it.
double gestalt_ratio(const std::u32string &a, const std::u32string &b);
double gestalt_ratio(const QString &a, const QString &b);

// The best hero for a recognised text: containment of name in text or text in name scores
// min(len)/max(len) of the two, the share of the longer that the shorter covers (stored boosted
// by 1.2, at most 1), otherwise the gestalt
// ratio; only a strictly greater value replaces the best. Below 0.55 no hero is named, nor when
// the text lies inside two or more different names and holds no name itself (a fragment).
HeroMatch match_hero_name(const QString &text, const HeroNameTable &names);

}  // namespace velkor
