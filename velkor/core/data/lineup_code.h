#pragma once

#include <stdexcept>

#include <QString>
#include <QStringList>

#include "velkor/core/base/user_error.h"

namespace velkor {

// The game's Team Planner lineup code, Set 17 form: "02", ten three-digit hexadecimal hero codes
// ("000" for an empty slot, only after the heroes) and "TFTSet17".
inline constexpr const char *SET17_SUFFIX = "TFTSet17";
inline constexpr int SET17_CODE_LENGTH = 40;
inline constexpr int SET17_SLOT_COUNT = 10;
// Search pattern for a code inside pasted text (used case-insensitively).
inline constexpr const char *SET17_CODE_PATTERN = "02[0-9a-f]{30}TFTSet17";

// A lineup code that cannot be read or written; the message is ready for display.
class LineupCodeError : public UserError {
public:
    using UserError::UserError;
};

// Hero key of a lower-case three-digit code, or an empty text when the code is no hero.
QString set17_champion_by_code(const QString &code);
// Lower-case code of a hero key, or an empty text when the key has none.
QString set17_code_by_champion(const QString &hero_key);
// All hero keys of the code table, in code order.
const QStringList &set17_champion_keys();

// Percent-decodes, strips, drops the "【阵容码】" prefix and removes all white space. Never throws.
QString normalize_lineup_code(const QString &raw);

// Finds the first code anywhere in pasted text and decodes it. Throws LineupCodeError.
QStringList decode_lineup_code(const QString &raw);
// Decodes a text that, once normalised, is exactly one code. Throws LineupCodeError.
QStringList decode_set17_team_planner_code(const QString &code);
// Writes the code of the first ten distinct keys that have a code. Throws LineupCodeError.
QString encode_set17_team_planner_code(const QStringList &hero_keys);

// Whether a Set 17 unit record (its cost and trait names) is a playable hero.
bool is_set17_playable_hero_key(const QString &key, long long cost, const QStringList &traits);

}  // namespace velkor
