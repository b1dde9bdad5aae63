#pragma once

#include <utility>
#include <vector>

#include <QHash>
#include <QString>

namespace velkor {

// A text-keyed map that iterates in insertion order. The game dictionaries keep the order of the
// static document because readers break ties by taking the earlier entry.
template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    bool contains(const QString &key) const { return index_.contains(key); }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }

    // The value under `key`, or nullptr.
    const V *find(const QString &key) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &entries_[*it].second;
    }
    // The value under `key`, or an empty record for unknown keys.
    const V &value(const QString &key) const {
        static const V empty{};
        const V *found = find(key);
        return found ? *found : empty;
    }

    // Inserts or replaces; a replaced entry keeps its place.
    void insert(const QString &key, V value) {
        auto it = index_.constFind(key);
        if (it != index_.constEnd()) {
            entries_[*it].second = std::move(value);
            return;
        }
        index_.insert(key, qsizetype(entries_.size()));
        entries_.emplace_back(key, std::move(value));
    }

    void reserve(qsizetype n) {
        entries_.reserve(size_t(n));
        index_.reserve(n);
    }

    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;
};

}  // namespace velkor
