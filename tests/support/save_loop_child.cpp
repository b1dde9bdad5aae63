// A child process for the crash tests: saves one of two fixed contents over and over, alternating,
// until it is killed. It reports "ready" on standard output after its first complete save, so the
// parent kills it only while it is writing in its loop.
//
//   save_loop_child lineups|settings PATH
#include <cstdio>
#include <cstring>

#include "support/save_loop_contents.h"
#include "velkor/core/data/saved_lineup_store.h"
#include "velkor/core/base/settings.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_loop_child lineups|settings PATH\n");
        return 2;
    }
    const bool lineups = std::strcmp(argv[1], "lineups") == 0;
    const QString path = QString::fromLocal8Bit(argv[2]);
    const velkor::SavedLineupStore lineup_store(path);
    const velkor::SettingsStore settings_store(path);
    for (unsigned long round = 0;; ++round) {
        const int which = int(round % 2);
        if (lineups)
            lineup_store.save(velkor::test::save_loop_lineups(which));
        else
            settings_store.save(velkor::test::save_loop_settings(which));
        if (round == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
