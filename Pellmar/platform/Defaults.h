#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSettings;

// The user's settings, kept with QSettings in an INI file, with a registration domain: values
// registered by the program answer for keys the user has stored no value for, are never written
// to the file and never overwrite a stored value. Safe to use from any thread; a change is
// announced by changed() on the thread that made it (queued to receivers on other threads).
// Reads and changes never touch the disk: the stored values are read once, when the settings are
// made, and written to the file on a thread of their own, in the order they were made, so that a
// change made on the GUI thread does not hold the window up while the file is written and flushed.
class Defaults : public QObject {
    Q_OBJECT
public:
    // The application's settings: "$XDG_CONFIG_HOME/Quorvin/Quorvin.conf".
    static Defaults& standard();

    // Settings kept in the INI file at `fileName` (tests give each case a file of its own).
    explicit Defaults(const QString& fileName);
    // Writes what is still waiting to the file.
    ~Defaults() override;

    void registerDefaults(const QVariantMap& values);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).isValid(); }

    // Typed readings of value(); a missing value reads as nothing, false, 0 or an empty list.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    QStringList stringList(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Waits until every change made so far is written to the file.
    void sync();

Q_SIGNALS:
    // The value that value(key) gives has changed: stored, removed or newly registered.
    void changed(const QString& key);

private:
    // Runs `write` under the lock and announces the keys whose value it changed.
    template <typename Write>
    void writeAndAnnounce(const QStringList& keys, Write write);
    QVariant valueLocked(const QString& key) const;
    // Has the file's thread run `write` on the file's settings after the writes handed over
    // before; the file is written out once no write waits.
    template <typename Write>
    void writeFile(Write write);

    mutable QMutex lock_;
    QVariantMap stored_;
    QVariantMap registered_;
    std::unique_ptr<QSettings> settings_;   // used on the file's thread only, once made
    QThreadPool fileThread_;                // one thread
    int writesWaiting_ = 0;                 // handed to the file's thread and not done; under lock_
};
