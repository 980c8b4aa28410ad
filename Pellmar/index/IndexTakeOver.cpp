#include "Pellmar/index/Index.h"

#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/Log.h"

#include <QStringList>

#include <functional>
#include <optional>

#include <sqlite3.h>

namespace {

// What a new index takes over from a damaged one: what the user set up, not what a walk finds again.
// Favorites are taken over by content (takeOverFavorites): the items they name are made anew.
constexpr const char* keptTables[] = {"sources", "workspaces", "workspace_sources", "pins", "mount_points"};

QStringList columnsOf(Database& db, const QString& table)
{
    QStringList columns;
    Statement info(db.db(), QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    info.bind({table});
    while (info.step())
        columns.append(info.text(0));
    return columns;
}

struct KeptFavorite {
    QString key;
    QString workspaceID;
    double addedAt = 0;
};

// Reads rows until the end or the first that cannot be read: those read before a damaged page are
// kept. Each row gives a favorite through `read`, or nothing to pass it over.
void readUntilDamage(Database& damaged, const QString& query, const char* what,
                     const std::function<std::optional<KeptFavorite>(const Statement&)>& read, QList<KeptFavorite>& kept)
{
    try {
        Statement rows(damaged.db(), query);
        rows.bind({});
        while (rows.step()) {
            if (std::optional<KeptFavorite> favorite = read(rows))
                kept.append(*favorite);
        }
    } catch (const DatabaseError& error) {
        qCWarning(logIndex, "the damaged index's %s could be read only in part: %s", what, qUtf8Printable(error.description()));
    }
}

// The damaged file's favorites, each by the content key of the item it names, and those it still
// kept by content: each returns to the new item of its key once a file of that content is indexed
// again. Every favorite is read on its own, so that one whose item lies on a damaged page costs only
// itself.
void takeOverFavorites(Database& damaged, Database& db)
{
    // A file of an older layout, or a damaged part of its files, gives the item's own key.
    std::optional<Statement> byContent;
    try {
        byContent.emplace(damaged.db(), QStringLiteral("SELECT %1 FROM items AS i WHERE i.id = ?").arg(keptFavoriteKey()));
    } catch (const DatabaseError&) {
    }
    std::optional<Statement> byItem;
    try {
        byItem.emplace(damaged.db(), QStringLiteral("SELECT quick_hash FROM items WHERE id = ?"));
    } catch (const DatabaseError& error) {
        qCWarning(logIndex, "the damaged index's items cannot be read: %s", qUtf8Printable(error.description()));
    }
    // The key of a favorite's item; nothing for an item that is gone, or that cannot be read.
    qint64 unread = 0;
    const auto keyOf = [&](const QString& itemID) -> std::optional<QString> {
        for (std::optional<Statement>* statement : {&byContent, &byItem}) {
            if (!*statement)
                continue;
            try {
                Statement& lookup = **statement;
                return lookup.bind({itemID}).step() ? std::optional(lookup.text(0)) : std::nullopt;
            } catch (const DatabaseError&) {
                // A damaged page: the next way may still read it.
            }
        }
        ++unread;
        return std::nullopt;
    };

    QList<KeptFavorite> kept;
    readUntilDamage(damaged, QStringLiteral("SELECT item_id, workspace_id, added_at FROM favorites"), "favorites",
                    [&](const Statement& row) -> std::optional<KeptFavorite> {
                        const std::optional<QString> key = keyOf(row.text(0));
                        return key ? std::optional(KeptFavorite{*key, row.text(1), row.real(2)}) : std::nullopt;
                    }, kept);
    readUntilDamage(damaged, QStringLiteral("SELECT quick_hash, workspace_id, added_at FROM kept_favorites"),
                    "kept favorites", [](const Statement& row) {
                        return std::optional(KeptFavorite{row.text(0), row.text(1), row.real(2)});
                    }, kept);
    try {
        Statement write(db.db(), QStringLiteral("INSERT OR IGNORE INTO kept_favorites (quick_hash, workspace_id, added_at) "
                                                "VALUES (?, ?, ?)"));
        Transaction transaction(db);
        for (const KeptFavorite& favorite : kept)
            write.bind({favorite.key, favorite.workspaceID, favorite.addedAt}).step();
        transaction.commit();
        qCInfo(logIndex, "took %lld favorites over from the damaged index by content; %lld are lost with their items, "
                         "which could not be read", static_cast<long long>(kept.size()), static_cast<long long>(unread));
    } catch (const DatabaseError& error) {
        qCWarning(logIndex, "the damaged index's favorites could not be taken over: %s", qUtf8Printable(error.description()));
    }
}

} // namespace

void Index::takeOverFrom(const QString& path)
{
    Database damaged(path, Database::Access::readOnly);
    for (const char* name : keptTables) {
        const QString table = QString::fromLatin1(name);
        try {
            // The columns both files have, so that a file of an older layout gives what it has.
            const QStringList here = columnsOf(db_, table);
            QStringList shared;
            for (const QString& column : columnsOf(damaged, table))
                if (here.contains(column))
                    shared.append(column);
            if (shared.isEmpty())
                continue;
            const QString list = shared.join(QStringLiteral(", "));
            Statement read(damaged.db(), QStringLiteral("SELECT %1 FROM %2").arg(list, table));
            read.bind({});
            QStringList marks;
            for (qsizetype i = 0; i < shared.size(); ++i)
                marks.append(QStringLiteral("?"));
            Statement write(db_.db(), QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                          .arg(table, list, marks.join(QStringLiteral(", "))));
            // One transaction per table: a table that fails to read part way gives nothing.
            Transaction transaction(db_);
            qint64 rows = 0;
            while (read.step()) {
                sqlite3_reset(write.handle());
                for (int i = 0; i < int(shared.size()); ++i)
                    sqlite3_bind_value(write.handle(), i + 1, sqlite3_column_value(read.handle(), i));
                write.step();
                ++rows;
            }
            transaction.commit();
            qCInfo(logIndex, "took %lld rows of %s over from the damaged index", static_cast<long long>(rows), name);
        } catch (const DatabaseError& error) {
            qCWarning(logIndex, "the damaged index's %s could not be taken over: %s", name, qUtf8Printable(error.description()));
        }
    }
    takeOverFavorites(damaged, db_);
}

std::optional<QString> Index::integrityProblem()
{
    Statement check(db_.db(), QStringLiteral("PRAGMA quick_check(1)"));
    check.bind({});
    if (check.step() && check.text(0) == QStringLiteral("ok"))
        return std::nullopt;
    return QStringLiteral("its integrity check failed");
}
