#include "Pellmar/index/Database.h"

#include "Pellmar/index/MappedReadVfs.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// Read-write, create if missing, serialized threading mode.
constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(openFlags == 0x10006);
constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

void bindText(sqlite3_stmt* handle, int index, const QString& text)
{
    // Text is bound up to its first NUL character, as a C string would be.
    const QByteArray utf8 = text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');
    const int length = int(nul < 0 ? utf8.size() : nul);
    sqlite3_bind_text(handle, index, utf8.constData(), length, SQLITE_TRANSIENT);
}

// A statement journal stays in memory up to this size, in one block, on a connection whose
// temporary storage is in files.
constexpr int statementJournalSpillBytes = 1024 * 1024;

// The pointer type that binds a RowIDs list, so that no other pointer is taken for one.
constexpr const char* rowIDsType = "quorvin.RowIDs";

void inRowIDs(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* rowIDs = static_cast<const RowIDs*>(sqlite3_value_pointer(arguments[0], rowIDsType));
    if (!rowIDs) {
        sqlite3_result_error(context, "in_row_ids: the first argument is no bound list of row ids", -1);
        return;
    }
    const qint64 rowID = sqlite3_value_int64(arguments[1]);
    sqlite3_result_int(context, std::binary_search(rowIDs->ascending.begin(), rowIDs->ascending.end(), rowID) ? 1 : 0);
}

int noteCommitToLog(void* logPages, sqlite3* db, const char* name, int pages)
{
    static_cast<std::atomic<int>*>(logPages)->store(pages, std::memory_order_relaxed);
    if (pages >= Database::logPagesToWriteBack)
        sqlite3_wal_checkpoint(db, name);   // passive; what it cannot write back now waits for the next one
    return SQLITE_OK;
}

} // namespace

DatabaseError::DatabaseError(QString description, int sqliteCode)
    : description_(std::move(description))
    , utf8_(description_.toUtf8())
    , sqliteCode_(sqliteCode)
{
}

bool DatabaseError::isDamage() const
{
    const int primary = sqliteCode_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Statement::Statement(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), -1, &handle_, nullptr) != SQLITE_OK || !handle_) {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
    }
}

Statement::~Statement()
{
    sqlite3_finalize(handle_);
}

Statement& Statement::bind(const SqlValues& values)
{
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    boundLists_.clear();
    int index = 1;
    for (const SqlValue& value : values) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    sqlite3_bind_null(handle_, index);
                else if constexpr (std::is_same_v<T, QString>)
                    bindText(handle_, index, v);
                else if constexpr (std::is_same_v<T, qint64>)
                    sqlite3_bind_int64(handle_, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    sqlite3_bind_double(handle_, index, v);
                else if constexpr (std::is_same_v<T, bool>)
                    sqlite3_bind_int(handle_, index, v ? 1 : 0);
                else if constexpr (std::is_same_v<T, std::shared_ptr<const RowIDs>>) {
                    boundLists_.push_back(v);
                    sqlite3_bind_pointer(handle_, index, const_cast<RowIDs*>(v.get()), rowIDsType, nullptr);
                }
            },
            value.storage());
        ++index;
    }
    return *this;
}

Statement& Statement::bindUtf8(int index, QByteArrayView text)
{
    sqlite3_reset(handle_);
    sqlite3_bind_text(handle_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindInt64(int index, qint64 value)
{
    sqlite3_reset(handle_);
    sqlite3_bind_int64(handle_, index, value);
    return *this;
}

void Statement::reset()
{
    sqlite3_reset(handle_);
}

bool Statement::step()
{
    const int result = sqlite3_step(handle_);
    // A plain error of a kept statement is often one it met when prepared again after a change
    // of the schema ("no such table: …"): that text says more than the generic one.
    if (result == SQLITE_ERROR)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(handle_))), result);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errstr(result)), result);
    return result == SQLITE_ROW;
}

QString Statement::text(int column) const
{
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    if (!chars)
        return {};
    return QString::fromUtf8(chars, sqlite3_column_bytes(handle_, column));
}

QByteArrayView Statement::utf8(int column) const
{
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    return chars ? QByteArrayView(chars, sqlite3_column_bytes(handle_, column)) : QByteArrayView();
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(handle_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(handle_, column);
}

std::optional<double> Statement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

bool Statement::boolean(int column) const
{
    return int64(column) == 1;
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

Database::Database(const QString& path, Access access)
{
    // Nothing reads SQLite's memory statistics; kept, they take a process-wide lock on every
    // allocation, which the writer's triggers make by the thousand for each file.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(configured);
    // Statement journals kept in memory up to the spill size (see temp_store below): the size takes
    // only before SQLite's first use in the process, and a journal past it is written into its file
    // in one block, which only this program's file system writes in parts.
    static const bool journalsSpillLate =
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, statementJournalSpillBytes) == SQLITE_OK && mappedReadVfs();
    const QByteArray utf8 = path.toUtf8();
    // A connection that maps the file (the index's readers) reads it at random, and a B-tree walk's
    // pages ahead.
    const int opened =
        sqlite3_open_v2(utf8.constData(), &db_, access == Access::readOnly ? readOnlyFlags : openFlags, mappedReadVfs());
    if (opened != SQLITE_OK || !db_) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(QStringLiteral("cannot open %1 (%2)").arg(path, QString::fromUtf8(sqlite3_errstr(opened))), opened);
    }
    // Asked every few thousand steps of the virtual machine: once interrupted, every statement fails,
    // including those a job starts after the one that was running when interrupt() was called.
    sqlite3_progress_handler(
        db_, 4096, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }, &interrupted_);
    // Not for triggers or views: the list is bound to one statement's run.
    sqlite3_create_function_v2(db_, "in_row_ids", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, inRowIDs, nullptr, nullptr,
                               nullptr);
    try {
        if (access == Access::readOnly) {
            exec(QStringLiteral("PRAGMA foreign_keys = ON"));
            exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
            return;
        }
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // The log is written back (checkpointed) by the commit that brings it to 4,000 pages (16 MB),
        // as SQLite's own hook would, rather than every 1,000: each write-back goes all over a large
        // index file and waits for the disk, and a page that several batches change in between is
        // written back once. The hook also keeps the log's length for logPages().
        sqlite3_wal_hook(db_, noteCommitToLog, &logPages_);
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A write keeps the former content of each page it changes in a statement journal, for the
        // statement or savepoint that fails; linking a file to its item changes some fifty pages
        // (its row's index entries, its item's, the kept counts), and that journal must not become
        // a file on disk. With temp_store = MEMORY, SQLite keeps it in blocks of 1 KiB, allocated
        // and freed by the hundred for each file; with temp_store = FILE, in one block of the spill
        // size, and in a file only past it. Sorts and temporary tables then spill to files once
        // they outgrow their caches, as SQLite's do by default.
        exec(journalsSpillLate ? QStringLiteral("PRAGMA temp_store = FILE") : QStringLiteral("PRAGMA temp_store = MEMORY"));
        // A row that a REPLACE removes passes through the delete triggers like any deleted row, so
        // that the counts the index keeps stay right.
        exec(QStringLiteral("PRAGMA recursive_triggers = ON"));
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database()
{
    keptStatements_.clear();   // a connection with statements left open would not close
    sqlite3_close(db_);
}

void Database::exec(const QString& sql)
{
    char* message = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (const int result = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &message); result != SQLITE_OK) {
        const QString description = message ? QString::fromUtf8(message) : QStringLiteral("sqlite error");
        sqlite3_free(message);
        throw DatabaseError(description, sqlite3_extended_errcode(db_));
    }
}

void Database::run(const QString& sql, const SqlValues& values)
{
    const KeptStatement statement = kept(sql);
    statement->bind(values);
    statement->step();
}

KeptStatement Database::kept(const QString& sql)
{
    // Texts made with values in them would fill the map; it starts again past this many.
    constexpr size_t mostKept = 128;
    auto kept = keptStatements_.find(sql);
    if (kept == keptStatements_.end()) {
        if (keptStatements_.size() >= mostKept)
            std::erase_if(keptStatements_, [](const auto& entry) { return !entry.second.busy; });
        kept = keptStatements_.emplace(sql, Kept{std::make_unique<Statement>(db_, sql)}).first;
    }
    if (kept->second.busy)
        return KeptStatement(std::make_unique<Statement>(db_, sql));
    return KeptStatement(*kept->second.statement, kept->second.busy);
}

KeptStatement::~KeptStatement()
{
    statement_->reset();
    if (busy_)
        *busy_ = false;
}

std::optional<std::uint32_t> Database::rootPage(const QString& type, const QString& name)
{
    const std::optional<qint64> root =
        firstInteger(*this, QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE type = ? AND name = ?"), {type, name});
    return root ? std::optional(std::uint32_t(*root)) : std::nullopt;
}

void Database::readAheadRows(const QString& table, const std::vector<qint64>& rowIDs)
{
    if (!readsMissingPages(db_))
        return;
    if (const std::optional<std::uint32_t> root = rootPage(QStringLiteral("table"), table))
        ::readAheadRows(db_, *root, rowIDs);
}

void Database::readAheadKeys(const QString& index, const std::vector<QByteArray>& keys)
{
    if (!readsMissingPages(db_))
        return;
    if (const std::optional<std::uint32_t> root = rootPage(QStringLiteral("index"), index))
        ::readAheadKeys(db_, *root, keys);
}

void Database::readAheadRange(const QString& index, const std::vector<QByteArray>& low, const std::vector<QByteArray>& high,
                              std::size_t mostLeaves)
{
    if (!readsMissingPages(db_))
        return;
    if (const std::optional<std::uint32_t> root = rootPage(QStringLiteral("index"), index))
        ::readAheadRange(db_, *root, low, high, mostLeaves);
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

qint64 Database::changes() const
{
    return sqlite3_changes64(db_);
}

void Database::interrupt()
{
    interrupted_ = true;
    sqlite3_interrupt(db_);
}

void Database::keepLogOnClose()
{
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Transaction::Transaction(Database& database)
    : database_(database)
{
    database_.exec(QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        database_.exec(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError&) {
        // SQLite may already have rolled back on its own (for example after an I/O error).
    }
}

void Transaction::commit()
{
    database_.exec(QStringLiteral("COMMIT"));
    open_ = false;
}

ReadSnapshot::ReadSnapshot(Database& database)
{
    if (sqlite3_get_autocommit(database.db()) != 0)
        transaction_.emplace(database);
}

std::optional<qint64> firstInteger(Database& db, const QString& sql, const SqlValues& values)
{
    Statement statement(db.db(), sql);
    statement.bind(values);
    if (!statement.step())
        return std::nullopt;
    return statement.int64(0);
}
