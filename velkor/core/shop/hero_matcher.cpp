#include "velkor/core/shop/hero_matcher.h"

#include <algorithm>

#include <QList>

namespace velkor {
namespace {

struct Block {
    std::size_t i = 0, j = 0, size = 0;
};

// The longest common block of a[alo, ahi) and b[blo, bhi): earliest in `a`, then in `b`.
Block longest_block(const std::u32string &a, std::size_t alo, std::size_t ahi, const std::u32string &b, std::size_t blo,
                    std::size_t bhi) {
    // run[j] is the length of the common run ending at a[i − 1], b[j − 1] (row of the previous i).
    std::vector<std::size_t> previous(bhi - blo + 1, 0), current(bhi - blo + 1, 0);
    Block best{alo, blo, 0};
    for (std::size_t i = alo; i < ahi; ++i) {
        for (std::size_t j = blo; j < bhi; ++j) {
            std::size_t k = a[i] == b[j] ? previous[j - blo] + 1 : 0;
            current[j - blo + 1] = k;
            if (k == 0) continue;
            std::size_t start_i = i + 1 - k, start_j = j + 1 - k;
            // Runs are found by their end; compare by their start to honour the tie rule.
            if (k > best.size || (k == best.size && (start_i < best.i || (start_i == best.i && start_j < best.j))))
                best = {start_i, start_j, k};
        }
        std::swap(previous, current);
        std::fill(current.begin(), current.end(), 0);
    }
    return best;
}

std::size_t matching_characters(const std::u32string &a, std::size_t alo, std::size_t ahi, const std::u32string &b,
                                std::size_t blo, std::size_t bhi) {
    if (alo >= ahi || blo >= bhi) return 0;
    Block m = longest_block(a, alo, ahi, b, blo, bhi);
    if (m.size == 0) return 0;
    return m.size + matching_characters(a, alo, m.i, b, blo, m.j) +
           matching_characters(a, m.i + m.size, ahi, b, m.j + m.size, bhi);
}

std::u32string code_points(const QString &text) {
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

}  // namespace

double gestalt_ratio(const std::u32string &a, const std::u32string &b) {
    const std::size_t total = a.size() + b.size();
    if (total == 0) return 1.0;
    return 2.0 * double(matching_characters(a, 0, a.size(), b, 0, b.size())) / double(total);
}

double gestalt_ratio(const QString &a, const QString &b) { return gestalt_ratio(code_points(a), code_points(b)); }

HeroMatch match_hero_name(const QString &text, const HeroNameTable &names) {
    if (text.isEmpty() || names.empty()) return {};
    const std::u32string t = code_points(text);
    std::optional<QString> best_id;
    double best = 0.0;
    bool holds_a_name = false;
    std::optional<std::u32string> first_holder;  // the first longer name the text lies inside
    bool several_holders = false;
    for (const auto &[id, name_text] : names) {
        const std::u32string name = code_points(name_text);
        const bool name_in_text = t.find(name) != std::u32string::npos;
        const bool text_in_name = !name_in_text && name.find(t) != std::u32string::npos;
        holds_a_name = holds_a_name || name_in_text;
        if (text_in_name) {
            if (!first_holder)
                first_holder = name;
            else if (*first_holder != name)
                several_holders = true;
        }
        if (name_in_text || text_in_name) {
            // The share of the longer string that the shorter one covers: a name inside a longer
            // text scores its share of the text, a text inside a longer name its share of the name,
            // so a fragment of one character is not a whole four-character name.
            double s = double(std::min(t.size(), name.size())) / double(std::max(t.size(), name.size()));
            if (s > best) {
                best_id = id;
                best = std::min(s * 1.2, 1.0);
                continue;
            }
        }
        double r = gestalt_ratio(t, name);
        if (r > best) {
            best_id = id;
            best = r;
        }
    }
    // A piece of text that lies inside several different names and holds none of its own (a
    // name still drawing in, "维" of 维迦, 维克托 or 卑尔维斯) cannot tell them apart.
    if (several_holders && !holds_a_name) return {std::nullopt, best};
    if (best < HERO_MATCH_THRESHOLD) return {std::nullopt, best};
    return {best_id, best};
}

}  // namespace velkor
