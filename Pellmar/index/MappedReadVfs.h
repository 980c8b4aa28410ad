#pragma once

// The name of a SQLite file system that is the platform's own, except for how a database file it
// maps into memory is read, registered on first use:
// - the mapping is marked for random reads (madvise MADV_RANDOM), so a page missing from the
//   system's file cache costs the one page read from the disk: in a mapping without that mark, each
//   such fault reads the device's whole read-ahead window around the page, which for the scattered
//   pages of a first query after start is many times the read itself;
// - a walk through a B-tree has its next pages read ahead, all at once (see BtreeReadAhead), so the
//   scattered leaves of a range cost about one wait for the disk in a few dozen, not one each; the
//   pages are followed only while some that a query fetches are missing from memory;
// - the part of a file past the most SQLite maps (2 GiB in its build) is mapped as well, so that
//   a large index's pages there come from the file cache like the others instead of each being
//   read into a connection's cache with a system call.
const char* mappedReadVfs();
