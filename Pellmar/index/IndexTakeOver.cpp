#include "Pellmar/index/Index.h"

#include "Pellmar/index/Log.h"

#include <QStringList>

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

// The damaged file's favorites, by the content key of the item each names, and those it still kept
// by content: each returns to the new item of its key once a file of that content is indexed again.
void takeOverFavorites(Database& damaged, Database& db)
{
    const QString query = QStringLiteral(
        "SELECT i.quick_hash, f.workspace_id, f.added_at FROM favorites AS f JOIN items AS i ON i.id = f.item_id");
    for (const QString& read : {query, QStringLiteral("SELECT quick_hash, workspace_id, added_at FROM kept_favorites")}) {
        try {
            Statement rows(damaged.db(), read);
            rows.bind({});
            Statement write(db.db(), QStringLiteral("INSERT OR IGNORE INTO kept_favorites (quick_hash, workspace_id, "
                                                    "added_at) VALUES (?, ?, ?)"));
            Transaction transaction(db);
            qint64 taken = 0;
            while (rows.step()) {
                write.bind({rows.text(0), rows.text(1), rows.real(2)}).step();
                ++taken;
            }
            transaction.commit();
            qCInfo(logIndex, "took %lld favorites over from the damaged index by content", static_cast<long long>(taken));
        } catch (const DatabaseError& error) {
            qCWarning(logIndex, "the damaged index's favorites could not be taken over: %s", qUtf8Printable(error.description()));
        }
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
