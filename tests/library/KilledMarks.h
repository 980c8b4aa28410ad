#pragma once

#include "Pellmar/library/engine/ReadingMarks.h"

#include <QFile>
#include <QString>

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
