#pragma once

#include <vector>

#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/base/settings.h"

namespace velkor::test {

// The two contents the crash-test child alternates between (0 and 1). They differ in length and
// in every entry, so a file mixing parts of both would not load as either.
inline std::vector<SavedLineup> save_loop_lineups(int which) {
    std::vector<SavedLineup> lineups;
    const int count = which == 0 ? 3 : 7;
    for (int i = 0; i < count; ++i) {
        SavedLineup lineup;
        lineup.name = QStringLiteral("阵容%1-%2").arg(which).arg(i);
        lineup.source_comp_id = which * 100 + i;
        for (int h = 0; h < 10; ++h)
            lineup.heroes.push_back({QStringLiteral("TFT17_Hero%1_%2").arg(which).arg(h),
                                     {QStringLiteral("TFT_Item_Deathblade"), QStringLiteral("TFT_Item_RedBuff")}});
        lineups.push_back(std::move(lineup));
    }
    return lineups;
}

inline AppSettings save_loop_settings(int which) {
    return which == 0 ? AppSettings(QStringLiteral("X"), 1.0, 640, 100)
                      : AppSettings(QStringLiteral("Q"), 1.5, 760, 55);
}

}  // namespace velkor::test
