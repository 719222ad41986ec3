// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QHash>
#include <QList>

#include <utility>

namespace Calculation {

// A map that keeps its keys in the order of their first insertion. Assigning to a key that is
// already present keeps its position and replaces its value. Lookups are hashed, so filling and
// reading the map stays linear in its size.
template <typename Key, typename Value> class OrderedMap
{
public:
    using Entry = std::pair<Key, Value>;

    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] bool contains(const Key &key) const { return m_index.contains(key); }

    // The position of the key, or -1.
    [[nodiscard]] qsizetype indexOf(const Key &key) const { return m_index.value(key, -1); }

    // nullptr when the key is absent.
    [[nodiscard]] const Value *find(const Key &key) const
    {
        const qsizetype i = indexOf(key);
        return i < 0 ? nullptr : &m_entries[i].second;
    }
    [[nodiscard]] Value value(const Key &key, const Value &absent = Value()) const
    {
        const Value *v = find(key);
        return v ? *v : absent;
    }

    // The value under the key, inserted at the end as Value() when the key is new.
    Value &operator[](const Key &key) { return m_entries[tryEmplace(key).first].second; }

    void insertOrAssign(const Key &key, Value value)
    {
        m_entries[tryEmplace(key).first].second = std::move(value);
    }

    [[nodiscard]] const Entry &at(qsizetype i) const { return m_entries[i]; }
    [[nodiscard]] Value &valueAt(qsizetype i) { return m_entries[i].second; }
    [[nodiscard]] const Key &keyAt(qsizetype i) const { return m_entries[i].first; }

    [[nodiscard]] QList<Key> keys() const
    {
        QList<Key> result;
        result.reserve(m_entries.size());
        for (const Entry &e : m_entries)
            result.append(e.first);
        return result;
    }

    [[nodiscard]] auto begin() const { return m_entries.cbegin(); }
    [[nodiscard]] auto end() const { return m_entries.cend(); }

    void reserve(qsizetype n)
    {
        m_entries.reserve(n);
        m_index.reserve(n);
    }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    std::pair<qsizetype, bool> tryEmplace(const Key &key)
    {
        auto it = m_index.constFind(key);
        if (it != m_index.constEnd())
            return {it.value(), false};
        m_entries.append(Entry(key, Value()));
        const qsizetype i = m_entries.size() - 1;
        m_index.insert(key, i);
        return {i, true};
    }

    QList<Entry> m_entries;
    QHash<Key, qsizetype> m_index;
};

} // namespace Calculation
