#include "Pellmar/media/SearchDate.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

QString SearchDateFormatter::string(double secondsSince1970) const
{
    // Search texts are made on several pool threads at once; QLocale is reentrant, not thread-safe.
    thread_local const QLocale english(QLocale::English, QLocale::UnitedStates);
    // In local time, the system's time zone: converted by the C library, without building a
    // QTimeZone for every date.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(secondsSince1970 * 1000.0)), Qt::LocalTime);
    return english.toString(date, QStringLiteral("yyyy MMMM d dddd"));
}

const SearchDateFormatter& searchDateFormatter()
{
    static const SearchDateFormatter formatter;
    return formatter;
}
