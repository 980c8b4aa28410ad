#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;

// The name of a SQLite file system that is the platform's own, except for how a database file it
// maps into memory is read and how its log is written, registered on first use:
// - the mapping is marked for random reads (madvise MADV_RANDOM), so a page missing from the
//   system's file cache costs the one page read from the disk: in a mapping without that mark, each
//   such fault reads the device's whole read-ahead window around the page, which for the scattered
//   pages of a first query after start is many times the read itself;
// - a walk through a B-tree has its next pages read ahead, all at once (see BtreeReadAhead), so the
//   scattered leaves of a range cost about one wait for the disk in a few dozen, not one each; the
//   pages are followed only while some that a query fetches are missing from memory;
// - the part of a file past the most SQLite maps (2 GiB in its build) is mapped as well, so that
//   a large index's pages there come from the file cache like the others instead of each being
//   read into a connection's cache with a system call;
// - the frames of a commit are written to the log (the -wal file) together, in a call or a few,
//   instead of each frame's header and page apart (see LogWriteBuffer).
const char* mappedReadVfs();

// Whether the connection reads its file through this file system and found pages of it missing
// from memory lately: only then is reading rows ahead worth its lookups.
bool readsMissingPages(sqlite3* db);

// Asks the system to read the leaves of the table whose B-tree starts at page `root` that hold
// the rows `rowIDs`, all at once, for a connection of this file system: SQLite then finds them in
// memory, where looking the rows up one by one would wait for the disk once for each. The pages
// on the way down are read a level at a time, each level asked for at once. Nothing for a
// connection of another file system, or where the pages do not hold together as such a tree.
void readAheadRows(sqlite3* db, std::uint32_t root, std::vector<qint64> rowIDs);

// As readAheadRows, for the entries of the index whose B-tree starts at page `root` whose first
// column is one of the texts `keys`: the leaves that a lookup of each text reads.
void readAheadKeys(sqlite3* db, std::uint32_t root, std::vector<QByteArray> keys);

// As readAheadKeys, for the entries of an index whose first columns, texts, lie in [low, high)
// (each bound as many texts as it has columns): the leaves a walk through that range reads, in
// key order, at most the first `mostLeaves` of them.
void readAheadRange(sqlite3* db, std::uint32_t root, const std::vector<QByteArray>& low, const std::vector<QByteArray>& high,
                    std::size_t mostLeaves);
