#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>

#include <optional>

// A file offered: its path, and the size and modification time the index knows it by, which the
// file must still have when it is handed over (none for a file the program made itself).
struct SharedFile {
    QString path;
    std::optional<qint64> size;
    std::optional<double> modified;
};

// Offers files to what the desktop can hand them to (the clipboard, an e-mail), in a menu shown
// next to a rectangle of the screen or, without one, at the pointer. GUI thread.
class SharePicker {
public:
    virtual ~SharePicker() = default;

    // The menu shown, or null when nothing could be shown (no active window). The menu deletes
    // itself once closed.
    virtual QObject* show(const QList<SharedFile>& files, std::optional<QRect> screenRect) = 0;
};
