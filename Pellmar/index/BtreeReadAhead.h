#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Follows the pages one SQLite connection fetches from a database file and tells which pages a walk
// through a B-tree will read next. SQLite reads a range of keys leaf after leaf, each a child of the
// same interior page, and a run of sorted lookups does much the same. The leaves of a tree that grew
// by inserts lie scattered over the file, so with nothing read ahead each costs one wait for the
// disk; asked for together, many cost little more than one.
// - Once four children of an interior page are fetched in turn, each a few places after (or
//   before) the last, the children after them are given to be read ahead, and kept given as the walk
//   goes on. Lookups at random seldom take three such steps in a row and are left alone.
// - A walk goes on over a longer step its way, but reads ahead only after near ones.
// - An interior page that a walk enters has its first few children given at once.
// The layout of SQLite's B-tree pages.
namespace BtreePage {
constexpr unsigned char interiorIndexPage = 2;
constexpr unsigned char interiorTablePage = 5;
constexpr int databaseHeaderSize = 100;   // on page 1, before the page's own header
constexpr int interiorHeaderSize = 12;

// Its integers are big-endian.
inline int bigEndian16(const unsigned char* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

inline std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

inline int pageHeader(std::uint32_t page)
{
    return page == 1 ? databaseHeaderSize : 0;
}

// Whether the page (numbered from 1) at `data`, `size` bytes, is an interior page of a table or an
// index: every page of a tree at one depth is of the same kind.
inline bool isInterior(std::uint32_t page, const unsigned char* data, int size)
{
    const int header = pageHeader(page);
    return size >= header + interiorHeaderSize && (data[header] == interiorIndexPage || data[header] == interiorTablePage);
}
} // namespace BtreePage

class BtreeReadAhead {
public:
    // The pages to read ahead now that `page` (numbered from 1 as SQLite does) was fetched; `data` is
    // its content, `size` bytes. Pages already given to the same walk are not given again.
    std::vector<std::uint32_t> fetched(std::uint32_t page, const unsigned char* data, int size);

    // Whether the page fetched last was neither an interior page nor on a walk: nothing read it
    // ahead, and unlike interior pages, which stay in memory once read, whether it was in memory
    // tells how much of the file is.
    bool unforeseen() const { return unforeseen_; }

    // The children of the interior page that lookups are about to fetch were read ahead already, each
    // one that they need and no other: their steps over its children give nothing more, where a walk
    // would give each child in its way.
    void childrenReadAhead(std::uint32_t interior) { readAheadParents_.insert(interior); }

    // Drops what was learned of the file's trees, for a file that may have changed under it.
    void forget();

private:
    struct Interior {
        std::uint32_t page;
        std::vector<std::uint32_t> children;   // in key order, the right-most last
        int last;                               // the child fetched last, or noneFetched
        int direction = 0;                      // of the last step between children: 1, -1, or 0 for none
        int steps = 0;                          // taken in a row in that direction
        int givenTo = 0;                        // the farthest child given in that direction
    };
    struct Place {
        int interior;   // in interiors_
        int index;
    };

    static constexpr int noneFetched = -1000000;

    static void give(Interior& interior, int window, std::vector<std::uint32_t>& pages);
    void learn(std::uint32_t page, const unsigned char* data, int size, int direction, std::vector<std::uint32_t>& pages);

    // Where each learned child lies in its parent, by page number: looked up for every page fetched.
    // A table indexed by page number would span the whole file, megabytes of memory new to the
    // process that each connection's first walk through a large index paid for in page faults.
    std::unordered_map<std::uint32_t, Place> parents_;
    std::vector<Interior> interiors_;
    std::unordered_set<std::uint32_t> learned_;   // the interior pages in interiors_, by page number
    std::unordered_set<std::uint32_t> readAheadParents_;   // given to childrenReadAhead
    std::size_t children_ = 0;                          // of all interior pages learned
    bool unforeseen_ = false;
};
