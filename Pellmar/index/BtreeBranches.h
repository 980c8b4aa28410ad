#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Finds which children of a B-tree's interior page hold the entries a query is about to look up,
// from the page's bytes as SQLite lays them out: for reading the pages of many lookups ahead at
// once, a level of the tree at a time.

// The sought entries [first, end), sorted, lie below `page` (numbered from 1 as SQLite does).
struct BtreeBranch {
    std::uint32_t page;
    std::size_t first;
    std::size_t end;
};

// Adds to `children` the children of a table's interior page at `data` (`pageSize` bytes) that hold
// the branch's rows of `rowIDs`. Nothing for a page of another kind (a leaf) or one that does not
// hold together.
void splitRows(const unsigned char* data, int pageSize, const BtreeBranch& branch, const std::vector<qint64>& rowIDs,
               std::vector<BtreeBranch>& children);

// Adds to `children` the children of an index's interior page that hold the branch's entries whose
// first column is one of the texts `keys`, compared byte by byte (BINARY collation). `maxLocal` is the
// longest entry that an index page of the file holds whole. Nothing for a page of another kind or
// one that does not hold together.
void splitKeys(const unsigned char* data, int pageSize, int maxLocal, const BtreeBranch& branch, const std::vector<QByteArray>& keys,
               std::vector<BtreeBranch>& children);

// Adds to `children` the children of an index's interior page (numbered `page`) that may hold
// entries whose first columns lie in [low, high), each bound a few texts compared column by column
// as splitKeys compares one. Nothing for a page of another kind or one that does not hold together.
void splitRange(const unsigned char* data, int pageSize, int maxLocal, std::uint32_t page, std::span<const QByteArrayView> low,
                std::span<const QByteArrayView> high, std::vector<std::uint32_t>& children);
