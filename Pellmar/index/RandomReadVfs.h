#pragma once

// The name of a SQLite file system that is the platform's own, except that a database file it maps
// into memory is marked for random reads (madvise MADV_RANDOM). A page missing from the system's
// file cache then costs the one page read from the disk: in a mapping without that mark, each such
// fault reads the device's whole read-ahead window around the page, which for the scattered pages
// of a first query after start is many times the read itself. Registered on first use.
const char* randomReadVfs();
