#include "Pellmar/index/Index.h"

#include "Pellmar/index/Log.h"

#include <sqlite3.h>

Index::Index(const QString& path, Access access)
    : path_(path)
    , db_(path)
    , access_(access)
    , executor_(access == Access::writer ? QStringLiteral("index writer") : QStringLiteral("index reader"))
{
    db_.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    if (access == Access::readOnly) {
        db_.exec(QStringLiteral("PRAGMA query_only = 1"));
        // The grid's reads jump about a large file; mapped, its pages come from the system's file
        // cache without a system call each, and one missing from it is read alone (the reader's
        // file system marks the mapping for random reads). SQLite lowers the size to the most it maps.
        db_.exec(QStringLiteral("PRAGMA mmap_size = 4294967296"));
    } else {
        // Each indexed file touches a dozen B-trees (the file row's indexes, the item's, the
        // full-text table, the kept counts): with a large index their inner pages must stay in
        // memory, or every write reads them back from the file. 16 MiB holds those and the leaves
        // that writes share; a larger cache fills up with leaves a write touched once (at a
        // million files about one a file, in the indexes of names), each in memory new to the
        // process that costs a page fault: more than reading again the few leaves that come back.
        db_.exec(QStringLiteral("PRAGMA cache_size = -16384"));
    }
}

void Index::setHealth(std::shared_ptr<IndexHealth> health)
{
    health_ = std::move(health);
}

std::unique_ptr<Index> Index::openReadOnly() const
{
    auto reader = std::make_unique<Index>(path_, Access::readOnly);
    reader->setHealth(health_);
    return reader;
}

void Index::refuseWhenDamaged() const
{
    if (access_ != Access::writer || !health_)
        return;
    if (const std::optional<QString> damage = health_->damage())
        throw DatabaseError(*damage, SQLITE_CORRUPT);
}

void Index::noteWhenDamage(const DatabaseError& error) const
{
    if (health_ && error.isDamage())
        health_->noteDamage(error.description());
}

bool Index::writeBackLogAside(const QString& path)
{
    // Opened as it is: a file that is gone, or empty, is neither made nor written here.
    sqlite3* aside = nullptr;
    int result = sqlite3_open_v2(path.toUtf8().constData(), &aside, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_db_config(aside, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);   // closing it writes nothing back
        // A new connection knows of the log once it has read the file.
        result = sqlite3_exec(aside, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    // Writes that commit during a pass (the user's) add pages behind it: further passes take them,
    // each short.
    constexpr int passes = 4;
    bool whole = false;
    for (int pass = 0; result == SQLITE_OK && !whole && pass < passes; ++pass) {
        int logged = 0;
        int written = 0;
        result = sqlite3_wal_checkpoint_v2(aside, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &written);
        whole = written == logged;
    }
    // Busy: another write-back is under way, and this one is not needed.
    if (result != SQLITE_OK && result != SQLITE_BUSY)
        qCWarning(logIndex, "the log of %s could not be written back: %s", qUtf8Printable(path), sqlite3_errmsg(aside));
    sqlite3_close(aside);
    return result == SQLITE_OK && whole;
}
