#pragma once

#include <QString>

#include <memory>

class Database;
class Index;
class IndexHealth;
class SearchPanel;

// The connections of one Library to its index file: the writer, and read-only connections kept
// apart by what they serve, so that a long query for one view never holds up another's.
struct IndexConnections {
    IndexConnections();
    ~IndexConnections();
    IndexConnections(const IndexConnections&) = delete;
    IndexConnections& operator=(const IndexConnections&) = delete;

    // Opens every Index connection on `file` (":memory:" for empty stand-ins), each reporting damage
    // to `health`. Throws the DatabaseError of the first that cannot be opened.
    void open(const QString& file, const std::shared_ptr<IndexHealth>& health);
    // Opens the plain connection; leaves it null when it cannot be opened.
    void openReader(const QString& file);
    // Ends the queries still running on the connections the views wait for, and every job queued
    // on them, at once.
    void interrupt();

    std::unique_ptr<Index> writer;
    // The grid's queries.
    std::unique_ptr<Index> read;
    // The search panel's queries.
    std::unique_ptr<SearchPanel> panel;
    // The status counters and the sidebar's source trees: their counts over the whole index never
    // hold up the grid's queries, nor each other.
    std::unique_ptr<Index> status;
    std::unique_ptr<Index> trees;
    // A plain connection for the selection's locations; null when it could not be opened.
    std::unique_ptr<Database> reader;
};
