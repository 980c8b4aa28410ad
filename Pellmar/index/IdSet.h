#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>

#include <algorithm>
#include <cstdint>
#include <vector>

// A set of texts such as the item ids of a folder, kept one after another in a single block with a
// table of where each lies: a set of separately allocated strings spent most of the time of
// gathering a large folder's items on allocating, hashing into and freeing them. Each id is
// numbered in the order it came, for figures kept beside the set.
class IdSet {
public:
    struct Inserted {
        qsizetype number;
        bool added;   // it was not in the set yet
    };

    Inserted insert(QByteArrayView id)
    {
        if (2 * (ids_.size() + 1) > slots_.size())
            grow();
        const std::size_t hash = qHash(id);
        Slot& slot = slots_[find(id, hash)];
        if (slot.number != empty)
            return {qsizetype(slot.number), false};
        slot = {hash, std::uint32_t(ids_.size())};
        ids_.push_back({std::uint32_t(text_.size()), std::uint32_t(id.size())});
        text_.append(id);
        return {qsizetype(slot.number), true};
    }

    bool contains(QByteArrayView id) const
    {
        return !slots_.empty() && slots_[find(id, qHash(id))].number != empty;
    }

    qsizetype size() const { return qsizetype(ids_.size()); }

    // The id inserted `number`th, from 0.
    QByteArrayView at(qsizetype number) const
    {
        const Place& place = ids_[std::size_t(number)];
        return QByteArrayView(text_.constData() + place.offset, place.length);
    }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t number = empty;
    };
    struct Place {
        std::uint32_t offset;
        std::uint32_t length;
    };

    // The slot that holds the id, or the empty one where it would go; the table is never full.
    std::size_t find(QByteArrayView id, std::size_t hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t position = hash & mask;; position = (position + 1) & mask) {
            const Slot& slot = slots_[position];
            if (slot.number == empty || (slot.hash == hash && at(slot.number) == id))
                return position;
        }
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.number == empty)
                continue;
            std::size_t position = slot.hash & mask;
            while (slots_[position].number != empty)
                position = (position + 1) & mask;
            slots_[position] = slot;
        }
    }

    QByteArray text_;
    std::vector<Place> ids_;    // in the order they came
    std::vector<Slot> slots_;   // a power of two of them, at most half taken
};
