#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <atomic>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The system's one error value: `description` is the text the log or the user sees. An error
// that SQLite raised keeps SQLite's result code.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(QString description, int sqliteCode = 0);

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }
    int sqliteCode() const { return sqliteCode_; }
    // The file itself is damaged (a corrupt page, or not a database at all): going on would write
    // into a store whose contents can no longer be trusted.
    bool isDamage() const;

private:
    QString description_;
    QByteArray utf8_;
    int sqliteCode_ = 0;
};

// Row ids in ascending order, bound to a statement as one value for the SQL function
// "in_row_ids(?, rowid)", which every connection knows: 1 when the row id is in the list, else 0.
// For a set too large for "rowid IN (…)" to list in a statement, or to build a table of on each run.
// A value holds its list, and a statement the lists bound to it, so a list lives as long as a
// statement may read it.
struct RowIDs {
    std::vector<qint64> ascending;
};

// One value to bind to a statement parameter. The kind decides how SQLite stores it:
// NULL, text, 64-bit integer, double (dates are seconds since 1970), boolean (0/1) or a list of
// row ids for "in_row_ids". Anything else (integers of other widths, single-precision floats,
// UUIDs) is stored as its text.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, QString, qint64, double, bool, std::shared_ptr<const RowIDs>>;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(const QString& text) : value_(text) {}
    SqlValue(const char* text) : value_(QString::fromUtf8(text)) {}
    SqlValue(bool flag) : value_(flag) {}
    SqlValue(double number) : value_(number) {}
    SqlValue(const QDateTime& date) : value_(date.toMSecsSinceEpoch() / 1000.0) {}
    SqlValue(const QUuid& uuid) : value_(uuid.toString(QUuid::WithoutBraces).toUpper()) {}
    SqlValue(std::shared_ptr<const RowIDs> rowIDs) : value_(std::move(rowIDs)) {}

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    SqlValue(T number)
    {
        if constexpr (sizeof(T) == sizeof(qint64) && std::is_signed_v<T>)
            value_ = qint64(number);
        else
            value_ = QString::number(number);
    }

    SqlValue(float number) : value_(QString::number(number)) {}

    template <typename T>
    SqlValue(const std::optional<T>& maybe)
    {
        if (maybe)
            value_ = SqlValue(*maybe).value_;
    }

    const Storage& storage() const { return value_; }

private:
    Storage value_;
};

using SqlValues = std::vector<SqlValue>;

// One prepared statement. Every bind resets it first, so it can be run many times.
// Rows are read by stepping until `step()` returns false. A failing step throws: a read that
// fails part way (a damaged page, an interrupt) is never taken for "no more rows". A caller that
// may ignore a failure catches the DatabaseError itself.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(const SqlValues& values);
    // Binds UTF-8 text to one parameter (numbered from 1) for the next run, keeping the others.
    Statement& bindUtf8(int index, QByteArrayView text);
    // Binds an integer to one parameter (numbered from 1) for the next run, keeping the others.
    Statement& bindInt64(int index, qint64 value);
    // Ends the current run, so that the statement holds no read or write lock until bound again.
    void reset();

    // Steps once: true on a row, false when the statement is done; throws DatabaseError with
    // SQLite's generic text for any other result, or with the connection's message for a plain
    // error (SQLITE_ERROR).
    bool step();

    QString text(int column) const;
    // The column's text as SQLite holds it (UTF-8), valid until the statement steps or is reset.
    QByteArrayView utf8(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    bool boolean(int column) const;
    bool isNull(int column) const;

    sqlite3_stmt* handle() const { return handle_; }

private:
    sqlite3_stmt* handle_ = nullptr;
    std::vector<std::shared_ptr<const RowIDs>> boundLists_;   // read by the current binding
};

// A statement of a connection's kept ones (Database::kept), used as a Statement. It is reset when
// this goes, so that it holds no read or write lock between uses.
class KeptStatement {
public:
    KeptStatement(Statement& kept, bool& busy) : statement_(&kept), busy_(&busy) { busy = true; }
    // A statement of its own, for a text whose kept statement is in use already.
    explicit KeptStatement(std::unique_ptr<Statement> own) : own_(std::move(own)), statement_(own_.get()) {}
    ~KeptStatement();
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    std::unique_ptr<Statement> own_;
    Statement* statement_;
    bool* busy_ = nullptr;
};

// One SQLite connection with foreign keys on. A read-write connection creates the file when it
// is missing and puts it in WAL mode; a read-only one never writes the file, whatever it finds.
class Database {
public:
    enum class Access { readWrite, readOnly };

    explicit Database(const QString& path, Access access = Access::readWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs every statement of a parameterless SQL text in order.
    void exec(const QString& sql);
    // Binds the values to one statement and steps it once; rows are ignored. The statement is
    // kept prepared for the next run of the same text.
    void run(const QString& sql, const SqlValues& values = {});
    // The statement of `sql`, prepared once and kept for the next use of the same text: for the
    // statements run for every file, whose preparing costs more than their run.
    KeptStatement kept(const QString& sql);

    qint64 lastInsertRowId() const;
    qint64 changes() const;

    // Stops this connection's work for good, from any thread: the running statement fails with
    // "interrupted" at once, and so does every statement stepped after it. For an owner that is
    // going away and must not wait for a long query.
    void interrupt();
    // Closing this connection leaves the write-ahead log as it is (no checkpoint, no deletion): for
    // a file about to be moved aside, whose log must not be written back, nor a log of the same
    // name that a new file has by then be deleted.
    void keepLogOnClose();

    sqlite3* db() const { return db_; }

    // Has the pages of a table that hold the rows read ahead all at once, when this connection's
    // file is mapped and was found missing from memory lately: for rows about to be looked up by
    // row id that lie scattered over the table, each of which would otherwise wait for the disk.
    void readAheadRows(const QString& table, const std::vector<qint64>& rowIDs);
    // The same for entries about to be looked up in an index by their first column, a text.
    void readAheadKeys(const QString& index, const std::vector<QByteArray>& keys);
    // The same for a walk through the entries of an index whose first columns, texts, lie in
    // [low, high): the first `mostLeaves` leaves of the range.
    void readAheadRange(const QString& index, const std::vector<QByteArray>& low, const std::vector<QByteArray>& high,
                        std::size_t mostLeaves);

    // The pages in the write-ahead log after this connection's last commit, from any thread. The
    // commit that brings the log to logPagesToWriteBack pages writes it back into the file; the next
    // write after a complete write-back starts the log afresh.
    int logPages() const { return logPages_.load(std::memory_order_relaxed); }
    static constexpr int logPagesToWriteBack = 4000;

private:
    // The first page of the B-tree of a table or index (`type`) of the schema; nothing for a name
    // it does not hold.
    std::optional<std::uint32_t> rootPage(const QString& type, const QString& name);

    sqlite3* db_ = nullptr;
    std::atomic<bool> interrupted_ = false;
    std::atomic<int> logPages_ = 0;
    // The statements of run() and kept() by their text. A write to a table with triggers compiles
    // them into the statement, which costs more than running it; a kept statement compiles once.
    struct Kept {
        std::unique_ptr<Statement> statement;
        bool busy = false;   // in use by a KeptStatement
    };
    std::unordered_map<QString, Kept> keptStatements_;
};

// The first row's first column as an integer; nothing when the statement yields no row. A probe
// that fails throws instead of reading as "no row": a version read as 0 by mistake would have the
// tables of an index that is fine dropped.
std::optional<qint64> firstInteger(Database& db, const QString& sql, const SqlValues& values = {});

// A several-statement write: "BEGIN" on construction, "COMMIT" on commit(); leaving the scope
// without commit rolls back, so a failed write commits nothing and the next "BEGIN" works.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& database_;
    bool open_ = true;
};

// Reads every statement of one figure from a single state of the index, so that a commit of the
// writer between them cannot show in the figure half-made: a read transaction unless one is open.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Database& database);

private:
    std::optional<Transaction> transaction_;
};
