#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>

#include <algorithm>
#include <cstdint>
#include <vector>

// A set of texts such as the item ids of a folder, kept one after another in a single block with a
// table of where each lies: a set of separately allocated strings spent most of the time of
// gathering a large folder's items on allocating, hashing into and freeing them.
class IdSet {
public:
    // Whether it was not in the set yet.
    bool insert(QByteArrayView id)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        const std::size_t hash = qHash(id);
        Slot& slot = slots_[find(id, hash)];
        if (slot.length != empty)
            return false;
        slot = {hash, std::uint32_t(text_.size()), std::uint32_t(id.size())};
        text_.append(id);
        ++count_;
        return true;
    }

    bool contains(QByteArrayView id) const
    {
        return !slots_.empty() && slots_[find(id, qHash(id))].length != empty;
    }

    qsizetype size() const { return qsizetype(count_); }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = empty;
    };

    // The slot that holds the id, or the empty one where it would go; the table is never full.
    std::size_t find(QByteArrayView id, std::size_t hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.length == empty
                || (slot.hash == hash && QByteArrayView(text_.constData() + slot.offset, slot.length) == id))
                return at;
        }
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == empty)
                continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].length != empty)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    QByteArray text_;
    std::vector<Slot> slots_;   // a power of two of them, at most half taken
    std::size_t count_ = 0;
};
