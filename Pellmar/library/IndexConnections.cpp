/*
 * Opens one writer and four read-only Index connections on the same file, all reporting to one
 * shared health object, plus an optional plain Database reader. interrupt stops queries on the
 * writer, grid, panel and reader connections.
 */
#include "Pellmar/library/IndexConnections.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/library/core/SearchPanel.h"

IndexConnections::IndexConnections() = default;
IndexConnections::~IndexConnections() = default;

void IndexConnections::open(const QString& file, const std::shared_ptr<IndexHealth>& health)
{
    // Each call builds a separate Index. A throw leaves the members assigned before it in place.
    const auto connection = [&](Index::Access access) {
        auto index = std::make_unique<Index>(file, access);
        index->setHealth(health);
        return index;
    };
    writer = connection(Index::Access::writer);
    read = connection(Index::Access::readOnly);
    panel = std::make_unique<SearchPanel>(connection(Index::Access::readOnly));
    status = connection(Index::Access::readOnly);
    trees = connection(Index::Access::readOnly);
}

void IndexConnections::openReader(const QString& file)
{
    try {
        reader = std::make_unique<Database>(file);
    } catch (const DatabaseError&) {
        // The selection's locations are then read without it.
    }
}

void IndexConnections::interrupt()
{
    // A missing panel or connection becomes nullptr and is skipped, so interrupt works before
    // open.
    for (Index* connection : {writer.get(), read.get(), panel ? &panel->connection() : nullptr}) {
        if (connection)
            connection->database().interrupt();
    }
    if (reader)
        reader->interrupt();
}
