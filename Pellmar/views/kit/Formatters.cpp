/*
 * Turns byte counts, times in seconds and counts of files left out into the texts the views show,
 * in the default locale. Both date functions go through localTime, which rejects times that cannot
 * become milliseconds, and longDatePattern, which strips the weekday from the locale's long date
 * pattern and caches the result per locale and thread.
 */
#include "Pellmar/views/kit/Formatters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <optional>

QString byteCountText(qint64 bytes)
{
    const QLocale locale;
    // Zero is written in kilobytes, not as "0 bytes".
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::llabs(bytes) < 1000)
        return locale.toString(bytes) + (std::llabs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array units{Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2}, Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};
    // Example: 1,999,500 bytes is 1999.5 KB, which rounds to 2000 whole KB, so it moves to 1.9995
    // MB; with one decimal that rounds to 2.0, and the trailing zero and point are then dropped,
    // giving "2 MB".
    double value = double(bytes) / 1000;
    size_t unit = 0;
    // Move up a unit once the value would round to 1000 of this one.
    const auto roundsTo = [](double v, int decimals) { return std::round(std::abs(v) * std::pow(10, decimals)) / std::pow(10, decimals); };
    while (unit + 1 < units.size() && roundsTo(value, units[unit].decimals) >= 1000) {
        value /= 1000;
        ++unit;
    }
    QString number = locale.toString(value, 'f', units[unit].decimals);
    // Only with decimals, so the zeros stripped always follow the point: "10.0" becomes "10",
    // never "1".
    if (units[unit].decimals > 0) {
        const QString point = locale.decimalPoint();
        number.remove(QRegularExpression(QStringLiteral("0+$")));
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + u' ' + QLatin1String(units[unit].name);
}

namespace {

// The local date and time of a time in seconds since 1970; nothing when it is not finite or out of
// range (beyond about 30 million years the milliseconds no longer fit).
std::optional<QDateTime> localTime(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15)
        return std::nullopt;
    // floor rather than truncation, so a time just before 1970 falls in the earlier millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000)));
}

// The locale's long date pattern without the weekday, with abbreviated month names or not; worked
// out once per locale, since a grid writes hundreds of dates at a time.
QString longDatePattern(const QLocale& locale, bool abbreviated)
{
    // thread_local gives each thread its own cache, so no lock is needed.
    thread_local QHash<QString, QString> formats;
    // Example: a locale named "en_US" gets the keys "en_USa" and "en_USl".
    const QString key = locale.name() + (abbreviated ? u'a' : u'l');
    auto format = formats.constFind(key);
    if (format == formats.cend()) {
        QString pattern = locale.dateFormat(QLocale::LongFormat);
        // Removes the weekday field "dddd" together with a comma or dot and the spaces after it.
        pattern.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        if (abbreviated)
            pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        // trimmed drops spaces the removal may leave at either end.
        format = formats.insert(key, pattern.trimmed());
    }
    return *format;
}

} // namespace

QString abbreviatedDateText(double seconds)
{
    const std::optional<QDateTime> time = localTime(seconds);
    if (!time)
        return {};
    const QLocale locale;
    return locale.toString(time->date(), longDatePattern(locale, true));
}

QString longDateTimeText(double seconds)
{
    const std::optional<QDateTime> time = localTime(seconds);
    if (!time)
        return {};
    const QLocale locale;
    // Translatable so a language can reorder date and time; %1 is the date, %2 the time.
    return QCoreApplication::translate("Formatters", "%1 at %2")
        .arg(locale.toString(time->date(), longDatePattern(locale, false)),
             locale.toString(time->time(), QLocale::ShortFormat));
}

QString leftOnCardText(const CardLeftOut& leftOut, const QString& deviceName)
{
    const qint64 total = leftOut.total();
    if (total == 0)
        return {};
    const QLocale locale;
    const bool one = total == 1;
    QString text = (one ? QStringLiteral("1 file stays on ") : locale.toString(total) + QStringLiteral(" files stay on "))
        + deviceName + QStringLiteral(" that Quorvin cannot import: ");
    // The reason is chosen by which count is zero: no hidden names gives the encoding reason, no
    // unreadable names the hidden one, and with both non-zero each count is written out.
    if (leftOut.hiddenNames == 0)
        text += one ? QStringLiteral("its name is not valid UTF-8") : QStringLiteral("their names are not valid UTF-8");
    else if (leftOut.unreadableNames == 0)
        text += one ? QStringLiteral("it is hidden (its name begins with \".\")")
                    : QStringLiteral("they are hidden (their names begin with \".\")");
    else
        text += locale.toString(leftOut.unreadableNames) + QStringLiteral(" with a name that is not valid UTF-8, ")
            + locale.toString(leftOut.hiddenNames) + QStringLiteral(" hidden (a name that begins with \".\")");
    return text + (one ? QStringLiteral(". Copy it off before you erase the card.")
                       : QStringLiteral(". Copy them off before you erase the card."));
}

QString unreadableNamesText(qint64 count, const QString& sourceName)
{
    // A negative count gives no text, as zero does.
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 file in ") + sourceName
            + QStringLiteral(" is not in Quorvin: its name, or that of a folder it is in, is not valid UTF-8. "
                             "Rename it, then rescan.");
    return QLocale().toString(count) + QStringLiteral(" files in ") + sourceName
        + QStringLiteral(" are not in Quorvin: their names, or those of folders they are in, are not valid UTF-8. "
                         "Rename them, then rescan.");
}
