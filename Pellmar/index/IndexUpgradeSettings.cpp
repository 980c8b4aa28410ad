#include "Pellmar/index/IndexUpgradeSettings.h"

namespace {

// In KiB, as a negative cache_size takes it.
constexpr qint64 upgradeCacheSize = -16384;
// In bytes: what is left of the log's file when the next step writes it again from its start.
constexpr qint64 upgradeLogSizeLimit = 128 * 1024 * 1024;
// What "PRAGMA secure_delete" reads for FAST, which it only takes by that name.
constexpr qint64 fastSecureDelete = 2;

qint64 setting(Database& db, const char* pragma)
{
    const QString sql = QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma));
    const std::optional<qint64> value = firstInteger(db, sql);
    if (!value)
        throw DatabaseError(sql + QStringLiteral(" gave no value"));
    return *value;
}

} // namespace

UpgradeSettings::UpgradeSettings(Database& db)
    : db_(db)
    , tempStore_(setting(db, "temp_store"))
    , cacheSize_(setting(db, "cache_size"))
    , secureDelete_(setting(db, "secure_delete"))
    , threads_(setting(db, "threads"))
    , logSizeLimit_(setting(db, "journal_size_limit"))
{
    db_.exec(QStringLiteral("PRAGMA temp_store = FILE; PRAGMA cache_size = %1; PRAGMA secure_delete = FAST; PRAGMA threads = 1; "
                            "PRAGMA journal_size_limit = %2")
                 .arg(upgradeCacheSize)
                 .arg(upgradeLogSizeLimit));
}

UpgradeSettings::~UpgradeSettings()
{
    try {
        db_.exec(QStringLiteral("PRAGMA temp_store = %1; PRAGMA cache_size = %2; PRAGMA secure_delete = %3; PRAGMA threads = %4; "
                                "PRAGMA journal_size_limit = %5")
                     .arg(tempStore_)
                     .arg(cacheSize_)
                     .arg(secureDelete_ == fastSecureDelete ? QStringLiteral("FAST") : QString::number(secureDelete_))
                     .arg(threads_)
                     .arg(logSizeLimit_));
    } catch (const DatabaseError&) {
        // Later writes work without them; only their speed, and how closely freed pages are cleared, differ.
    }
}
