#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace velkor {

inline constexpr int SAVED_LINEUP_MAX_HEROES = 10;
inline constexpr int SAVED_LINEUP_MAX_ITEMS = 3;

struct LineupHero {
    QString key;        // never empty
    QStringList items;  // at most three item keys, in order

    bool operator==(const LineupHero &) const = default;
};

// A lineup the user saved from the pick area.
struct SavedLineup {
    QString name;                             // not empty, no surrounding white space
    std::optional<long long> source_comp_id;  // the comp shown when it was saved
    std::vector<LineupHero> heroes;           // at most ten, in pick-area order

    bool operator==(const SavedLineup &) const = default;
};

// saved_lineups.json in the per-user data folder.
QString default_lineups_path();

class SavedLineupStore {
public:
    // An empty path means default_lineups_path().
    explicit SavedLineupStore(QString path = {});

    const QString &path() const { return path_; }

    // Never throws: a missing or damaged file gives an empty list, a damaged entry is dropped alone.
    std::vector<SavedLineup> load() const;
    // Writes the whole list through a temporary sibling; throws UserError with the system's text.
    void save(const std::vector<SavedLineup> &lineups) const;

private:
    QString path_;
};

}  // namespace velkor
