/*
 * Reads and writes Set 17 Team Planner lineup codes. Pasted text is normalised (percent-decoded,
 * trimmed, prefix dropped, every white-space code point removed), then searched for a code or
 * checked to be one; the code's ten three-character slots are looked up in tables built once from
 * SET17_CODES, and encoding goes back through the same tables, padding with the empty slot.
 */
#include "velkor/core/data/lineup_code.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace velkor {

namespace {

struct CodeEntry {
    const char *code;
    const char *key;
};

// The game's hero codes for Set 17. The numbering has gaps (002-00c, 028, 040, 048-04d, ...).
constexpr CodeEntry SET17_CODES[] = {
    {"001", "TFT17_MissFortune"}, {"00d", "TFT17_Akali"},    {"00e", "TFT17_Briar"},       {"00f", "TFT17_Belveth"},
    {"010", "TFT17_Aurora"},      {"011", "TFT17_Illaoi"},   {"012", "TFT17_Jinx"},        {"013", "TFT17_Fiora"},
    {"014", "TFT17_IvernMinion"}, {"015", "TFT17_Fizz"},     {"016", "TFT17_Veigar"},      {"017", "TFT17_Gnar"},
    {"018", "TFT17_Rammus"},      {"019", "TFT17_Corki"},    {"01a", "TFT17_Poppy"},       {"01b", "TFT17_Caitlyn"},
    {"01c", "TFT17_Bard"},        {"01d", "TFT17_Aatrox"},   {"01e", "TFT17_Maokai"},      {"01f", "TFT17_Kindred"},
    {"020", "TFT17_Kaisa"},       {"021", "TFT17_Rhaast"},   {"022", "TFT17_Karma"},       {"023", "TFT17_Jhin"},
    {"024", "TFT17_Urgot"},       {"025", "TFT17_Pantheon"}, {"026", "TFT17_AurelionSol"}, {"027", "TFT17_Galio"},
    {"029", "TFT17_Sona"},        {"02a", "TFT17_Talon"},    {"02b", "TFT17_TwistedFate"}, {"02c", "TFT17_Jax"},
    {"02d", "TFT17_Pyke"},        {"02e", "TFT17_Viktor"},   {"02f", "TFT17_MasterYi"},    {"030", "TFT17_Lulu"},
    {"031", "TFT17_Gragas"},      {"032", "TFT17_Samira"},   {"033", "TFT17_Teemo"},       {"034", "TFT17_Nasus"},
    {"035", "TFT17_Gwen"},        {"036", "TFT17_Ornn"},     {"037", "TFT17_Nami"},        {"038", "TFT17_Blitzcrank"},
    {"039", "TFT17_Nunu"},        {"03a", "TFT17_Vex"},      {"03b", "TFT17_Shen"},        {"03c", "TFT17_Riven"},
    {"03d", "TFT17_Milio"},       {"03e", "TFT17_Ezreal"},   {"03f", "TFT17_Xayah"},       {"041", "TFT17_Zoe"},
    {"042", "TFT17_Leona"},       {"043", "TFT17_Diana"},    {"044", "TFT17_Leblanc"},     {"045", "TFT17_Chogath"},
    {"046", "TFT17_Lissandra"},   {"047", "TFT17_Zed"},      {"04e", "TFT17_Mordekaiser"}, {"04f", "TFT17_TahmKench"},
    {"050", "TFT17_Graves"},      {"058", "TFT17_Morgana"},  {"068", "TFT17_RekSai"},
};

struct CodeTables {
    QHash<QString, QString> champion_by_code;
    QHash<QString, QString> code_by_champion;
    QStringList keys;
};

const CodeTables &tables() {
    // Built on first use in one pass, so keys keeps SET17_CODES order.
    static const CodeTables t = [] {
        CodeTables built;
        for (const auto &entry : SET17_CODES) {
            const QString code = QString::fromLatin1(entry.code), key = QString::fromLatin1(entry.key);
            built.champion_by_code.insert(code, key);
            built.code_by_champion.insert(key, code);
            built.keys.append(key);
        }
        return built;
    }();
    return t;
}

const QString EMPTY_SLOT = QStringLiteral("000");
const QString LINEUP_PREFIX = QStringLiteral("【阵容码】");

// Python-compatible white space: Unicode spaces plus the ASCII separators 0x1c-0x1f.
bool is_white(char32_t c) {
    if (c >= 0x1c && c <= 0x1f) return true;
    return QChar::isSpace(c);
}

int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// "%XX" sequences become bytes; the bytes are read as UTF-8 with invalid sequences replaced.
QString percent_decode(const QString &text) {
    if (!text.contains(u'%')) return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // A "%" needs two following bytes that are both hex digits, otherwise it stays a literal
        // byte: "%zz" survives unchanged, while "%E3%80%90" becomes three bytes that decode as one
        // character.
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            int high = hex_value(QChar(utf8[i + 1])), low = hex_value(QChar(utf8[i + 2]));
            if (high >= 0 && low >= 0) {
                bytes.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.append(utf8[i]);
    }
    return QString::fromUtf8(bytes);
}

QString strip(const QString &text) {
    // Works on code points, not UTF-16 units; with nothing to trim the original text is returned.
    const QList<uint> points = text.toUcs4();
    qsizetype begin = 0, end = points.size();
    while (begin < end && is_white(points[begin])) ++begin;
    while (end > begin && is_white(points[end - 1])) --end;
    if (begin == 0 && end == points.size()) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + begin), end - begin);
}

QString remove_white(const QString &text) {
    QList<uint> points = text.toUcs4();
    QList<uint> kept;
    kept.reserve(points.size());
    for (uint c : points)
        if (!is_white(c)) kept.append(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

}  // namespace

QString set17_champion_by_code(const QString &code) { return tables().champion_by_code.value(code); }
QString set17_code_by_champion(const QString &hero_key) { return tables().code_by_champion.value(hero_key); }
const QStringList &set17_champion_keys() { return tables().keys; }

QString normalize_lineup_code(const QString &raw) {
    // Percent-decoding comes first, so an encoded prefix or encoded spaces are handled; stripping
    // is repeated after the prefix, and the last pass joins a code split by spaces.
    QString text = strip(percent_decode(raw));
    if (text.startsWith(LINEUP_PREFIX)) text = strip(text.mid(LINEUP_PREFIX.size()));
    return remove_white(text);
}

QStringList decode_lineup_code(const QString &raw) {
    // The pattern spans 2 + 30 + 8 = 40 characters, the full code; being case-insensitive it also
    // accepts upper-case hex digits and "tftset17".
    static const QRegularExpression pattern(QString::fromLatin1(SET17_CODE_PATTERN),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = normalize_lineup_code(raw);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) throw LineupCodeError(QStringLiteral("暂不支持这个阵容码格式"));
    return decode_set17_team_planner_code(match.captured(0));
}

QStringList decode_set17_team_planner_code(const QString &code) {
    const QString text = normalize_lineup_code(code);
    const QList<uint> points = text.toUcs4();
    // Length counts code points; the suffix compares case-insensitively.
    if (points.size() != SET17_CODE_LENGTH || !text.startsWith(QStringLiteral("02")) ||
        !text.endsWith(QString::fromLatin1(SET17_SUFFIX), Qt::CaseInsensitive))
        throw LineupCodeError(QStringLiteral("阵容码格式不完整"));

    QStringList chunks;
    // Slot n takes code points 2+3n to 4+3n, so the slots cover positions 2-31 before the eight
    // suffix characters; each is lower-cased for the table.
    for (int slot = 0; slot < SET17_SLOT_COUNT; ++slot)
        chunks.append(
            QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + 2 + slot * 3), 3).toLower());

    QStringList heroes;
    for (int slot = 0; slot < SET17_SLOT_COUNT; ++slot) {
        const QString &chunk = chunks[slot];
        const bool last = slot + 1 == SET17_SLOT_COUNT;
        // "000" is skipped only as the last slot or before another "000"; an "000" directly before
        // a hero is looked up, finds nothing and throws. "02" + "001" + "00d" + eight "000" +
        // suffix gives TFT17_MissFortune, TFT17_Akali.
        if (chunk == EMPTY_SLOT && (last || chunks[slot + 1] == EMPTY_SLOT)) continue;
        const QString key = set17_champion_by_code(chunk);
        if (key.isEmpty()) throw LineupCodeError(QStringLiteral("无法识别英雄编码：") + chunk);
        // Repeated codes give repeated keys.
        heroes.append(key);
    }
    if (heroes.isEmpty()) throw LineupCodeError(QStringLiteral("阵容码里没有可导入的英雄"));
    return heroes;
}

QString encode_set17_team_planner_code(const QStringList &hero_keys) {
    // A repeated key or one without a code is skipped and at most ten codes are kept. Jinx, Jinx
    // and an unknown key give "02012", nine "000" and the suffix: 40 characters.
    QSet<QString> seen;
    QStringList codes;
    for (const QString &key : hero_keys) {
        if (seen.contains(key)) continue;
        seen.insert(key);
        const QString code = set17_code_by_champion(key);
        if (code.isEmpty()) continue;
        codes.append(code);
        if (codes.size() == SET17_SLOT_COUNT) break;
    }
    if (codes.isEmpty()) throw LineupCodeError(QStringLiteral("没有可编码的英雄"));
    while (codes.size() < SET17_SLOT_COUNT) codes.append(EMPTY_SLOT);
    return QStringLiteral("02") + codes.join(QString()) + QString::fromLatin1(SET17_SUFFIX);
}

bool is_set17_playable_hero_key(const QString &key, long long cost, const QStringList &traits) {
    // Non-Set-17, PVE, enemy and the listed non-hero keys are rejected; the rest must cost at most
    // 5 and carry at least one trait.
    if (!key.startsWith(QStringLiteral("TFT17_"))) return false;
    if (key.contains(QStringLiteral("_PVE_")) || key.startsWith(QStringLiteral("TFT17_Enemy_"))) return false;
    static const QSet<QString> non_heroes = {QStringLiteral("TFT17_Summon"), QStringLiteral("TFT17_TimebreakerCore"),
                                             QStringLiteral("TFT17_DarkStar_FakeUnit")};
    if (non_heroes.contains(key)) return false;
    return cost <= 5 && !traits.isEmpty();
}

}  // namespace velkor
