// libFuzzer target: pasted text through both lineup-code readers.
#include <cstddef>
#include <cstdint>

#include "velkor/core/data/lineup_code.h"

// Each decoder's only expected failure is LineupCodeError and is swallowed; normalize_lineup_code
// runs with no catch, so any exception it throws ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        velkor::decode_lineup_code(text);
    } catch (const velkor::LineupCodeError &) {}
    try {
        velkor::decode_set17_team_planner_code(text);
    } catch (const velkor::LineupCodeError &) {}
    velkor::normalize_lineup_code(text);
    return 0;
}
