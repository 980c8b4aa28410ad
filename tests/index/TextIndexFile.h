#pragma once

// A database file of one table `t` whose texts are indexed by `t_key`, for the tests that read an
// index's pages as SQLite lays them out.

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// Creates the file at `path` with `keys` inserted in their order, in one transaction; the open
// connection, for the caller to read the layout through and close.
inline sqlite3* openTextIndexFile(const QString& path, const std::vector<std::string>& keys)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t (key TEXT); CREATE INDEX t_key ON t(key); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
    for (const std::string& key : keys) {
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}
