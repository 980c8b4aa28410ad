#pragma once

#include "Pellmar/library/engine/ReadingMarks.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// Leaves the marks file at `path` as a process killed while it reads leaves it: `mark` makes marks
// and returns those still held at the kill; the file is taken as it is then and put back once
// they are gone.
template <typename MakeMarks>
void killWhileMarked(const QString& path, MakeMarks mark)
{
    const QString taken = path + QStringLiteral(".killed");
    {
        ReadingMarks marks(path);
        const std::vector<ReadingMarks::Mark> held = mark(marks);
        ASSERT_TRUE(QFile::copy(path, taken));
    }
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(taken, path));
}

// The marks held in the marks file at `path` now ("file <id>", "item <id>"), as a process that
// ended at this moment would leave them.
inline QStringList heldMarks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList marks;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith("wait "))
            marks.append(QString::fromUtf8(text));
    }
    return marks;
}
