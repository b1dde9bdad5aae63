#pragma once

#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

namespace velkor {

struct ReferenceHero {
    QString key;
    QString name;
};

// The heroes of a reference table: tab-separated key, display name, …; lines starting with "#"
// are comments. Empty when the file cannot be read.
std::vector<ReferenceHero> read_reference_heroes(const QString &path);

// The trait and item names of the tables beside a heroes table ("…_heroes.tsv" → "…_traits.tsv",
// "…_items.tsv"), leaving out any that already read as a hero name (containing one, say).
QStringList read_reference_other_words(const QString &heroes_path, const std::vector<ReferenceHero> &heroes);

// One rendered shop-slot picture.
struct OcrSample {
    QString name;     // file stem, unique within a set
    QString hero_id;  // the hero shown; empty for slots that show no hero name
    QString text;     // what was drawn
    QString font;
    int text_px = 0;  // height of the name in pixels
    QString variant;  // "clean", "noise", "blur", "jpeg", "shift", or the kind of non-name slot
                      // ("blank", "gold", "ui", "word", "art")
    // How a card-art picture drew its text: "bold" or "regular", "outline" or "shadow", and
    // "cost" when the coin and the cost digit share the area; empty for the plain set.
    QString style;
    bool cost = false;  // the coin and the cost digit are in the area
    QImage image;
};

struct OcrSampleOptions {
    unsigned seed = 17;
    QStringList fonts = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
    std::vector<int> text_px = {14, 18, 24};
    QStringList variants = {QStringLiteral("clean"), QStringLiteral("noise"), QStringLiteral("blur"),
                            QStringLiteral("jpeg"), QStringLiteral("shift")};
    int non_name_count = 240;
    // Words that are not hero names (traits, items) for slots of the kind "word"; without them
    // the slots without a name are blank, gold counts and pieces of the interface only.
    QStringList other_words;
    // Keep only every n-th name picture (a quick subset for tests); 1 keeps all.
    int stride = 1;
};

// The shop as the game draws it: white names with a dark outline or a drop shadow over colourful
// card art darkened towards the bottom, bold and regular faces, sans and serif, at the name
// heights of the common desktop scales (about 15, 20 and 30 pixels: 1080p, 1440p, 4K).
struct GameSampleOptions {
    unsigned seed = 17;
    QStringList fonts = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                         QStringLiteral("Noto Serif CJK SC")};
    std::vector<int> text_px = {15, 20, 30};
    QStringList variants = {QStringLiteral("clean"), QStringLiteral("noise"), QStringLiteral("blur"),
                            QStringLiteral("jpeg"), QStringLiteral("shift")};
    // Share of the areas that also hold the slot's cost (a gold coin and the digit at the right
    // end of the name band), as when a user marks the whole band.
    double cost_share = 0.4;
    // Slots without a hero: card art alone, trait and item names over art (both with the cost in
    // the same share), blank, gold counts and pieces of the interface.
    int non_name_count = 400;
    QStringList other_words;
    int stride = 1;
};

// The card-art shop as real desktops show it: names of 11 and 13 pixels (1366 × 768 and 1600 × 900
// laptops) as well as 15, 20 and 30; a calibration a few pixels off (the glyphs' top or bottom cut,
// the area a third of a character to the right); a warm night-light tint, a dimmed screen, the
// hover glow behind a name, a screen recorded as JPEG; and cards caught while drawing in, only the
// left part of the name drawn ("drawin", the drawn share in the style).
struct DesktopSampleOptions {
    unsigned seed = 17;
    QStringList fonts = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                         QStringLiteral("Noto Serif CJK SC")};
    std::vector<int> text_px = {11, 13, 15, 20, 30};
    QStringList conditions = {QStringLiteral("clean"),       QStringLiteral("clip_top"), QStringLiteral("clip_bottom"),
                              QStringLiteral("shift_right"), QStringLiteral("tint"),     QStringLiteral("dim"),
                              QStringLiteral("glow"),        QStringLiteral("jpeg")};
    std::vector<double> reveals = {0.2, 0.45, 0.7, 0.9};
    double cost_share = 0.4;
    int non_name_count = 400;
    QStringList other_words;
    int stride = 1;
};

std::vector<OcrSample> generate_desktop_ocr_samples(const std::vector<ReferenceHero> &heroes,
                                                    const DesktopSampleOptions &options);

// Card-art pictures for every hero at every height in every font and variant, plus the slots
// without a hero. Deterministic for a given seed. Needs a QGuiApplication.
std::vector<OcrSample> generate_game_ocr_samples(const std::vector<ReferenceHero> &heroes,
                                                 const GameSampleOptions &options);

// Pictures that look like the game's shop name areas: light names on dark, varied backgrounds,
// each hero at every size in every font and variant, plus slots without a name (blank, gold
// counts, fragments of the interface, other words of the game). Deterministic for a given seed.
// Needs a QGuiApplication.
std::vector<OcrSample> generate_ocr_samples(const std::vector<ReferenceHero> &heroes, const OcrSampleOptions &options);

}  // namespace velkor
