#include "Pellmar/platform/Defaults.h"

#include <QMutexLocker>
#include <QSettings>

Defaults& Defaults::standard()
{
    static Defaults defaults(
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvin"), QStringLiteral("Quorvin"))
            .fileName());
    return defaults;
}

// Called under lock_.
template <typename Write>
void Defaults::writeFile(Write write)
{
    ++writesWaiting_;
    fileThread_.start([this, settings = settings_.get(), write] {
        write(*settings);
        bool last = false;
        {
            QMutexLocker locker(&lock_);
            last = --writesWaiting_ == 0;
        }
        // One write-out for the writes handed over while it waited.
        if (last)
            settings->sync();
    });
}

Defaults::Defaults(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
    for (const QString& key : settings_->allKeys())
        stored_.insert(key, settings_->value(key));
    // QSettings would write its changes out at the next turn of its thread's event loop, on that
    // thread; without a thread it drops that request, and the file's thread writes them out.
    settings_->moveToThread(nullptr);
    fileThread_.setMaxThreadCount(1);
    fileThread_.setObjectName(QStringLiteral("settings file"));
}

Defaults::~Defaults()
{
    // Every write handed over reaches the file.
    fileThread_.waitForDone();
}

template <typename Write>
void Defaults::writeAndAnnounce(const QStringList& keys, Write write)
{
    QStringList changedKeys;
    {
        QMutexLocker locker(&lock_);
        QVariantList before;
        for (const QString& key : keys)
            before.append(valueLocked(key));
        write();
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (valueLocked(keys[i]) != before[i])
                changedKeys.append(keys[i]);
    }
    // Outside the lock: a receiver may read or write the settings at once.
    for (const QString& key : changedKeys)
        Q_EMIT changed(key);
}

void Defaults::registerDefaults(const QVariantMap& values)
{
    writeAndAnnounce(values.keys(), [&] { registered_.insert(values); });
}

QVariant Defaults::value(const QString& key) const
{
    QMutexLocker locker(&lock_);
    return valueLocked(key);
}

QVariant Defaults::valueLocked(const QString& key) const
{
    const QVariant stored = stored_.value(key);
    return stored.isValid() ? stored : registered_.value(key);
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant found = value(key);
    if (!found.isValid() || !found.canConvert<QString>())
        return std::nullopt;
    return found.toString();
}

bool Defaults::boolean(const QString& key) const
{
    return value(key).toBool();
}

qint64 Defaults::integer(const QString& key) const
{
    return value(key).toLongLong();
}

QStringList Defaults::stringList(const QString& key) const
{
    return value(key).toStringList();
}

// The file's writes are handed over under the lock, so that they reach the file in the order of
// the values they store.
void Defaults::set(const QString& key, const QVariant& value)
{
    writeAndAnnounce({key}, [&] {
        stored_.insert(key, value);
        writeFile([key, value](QSettings& settings) { settings.setValue(key, value); });
    });
}

void Defaults::remove(const QString& key)
{
    writeAndAnnounce({key}, [&] {
        // As QSettings does, the key goes with the keys under it.
        const QString group = key + QLatin1Char('/');
        for (auto it = stored_.begin(); it != stored_.end();)
            it = it.key() == key || it.key().startsWith(group) ? stored_.erase(it) : std::next(it);
        writeFile([key](QSettings& settings) { settings.remove(key); });
    });
}

void Defaults::sync()
{
    fileThread_.waitForDone();
}
