#pragma once

// The rules a folder meets before it becomes a folder source: it is a folder whose name the
// program can read, and its files are nobody else's (one file is one copy, so sources never overlap).

#include "Pellmar/index/Model.h"

#include <QList>
#include <QString>

#include <optional>

// A folder someone asked to index, as the disk shows it.
struct SourceFolderCheck {
    QString path;      // the real path (symlinks resolved), for overlap tests only; empty when refused
    QString problem;   // why it cannot be a source, as the user reads it; empty when it can

    bool operator==(const SourceFolderCheck&) const = default;
};

// Looks at the absolute path `folder`: a missing path, a file and a name that is not valid UTF-8
// (read from bytes as U+FFFD, so that the path cannot be found again) are refused. Touches the disk.
SourceFolderCheck checkSourceFolder(const QString& folder);

// Where a folder someone asked to index goes: onto the source around it when that source walks it
// (`walkedBy`, with the folder's path inside it), else it becomes a source of its own unless it
// holds sources (`held`). Source roots are compared as the disk resolves them now, so that a root
// reached through a link still holds the folders below it. Touches the disk.
struct FolderPlacement {
    std::optional<Source> walkedBy;
    QString relativePath;
    QList<Source> held;
};
FolderPlacement placeFolder(const QString& realPath, const QList<Source>& sources);

// The user's sentence for a folder that holds sources.
QString holdsSourcesProblem(const QString& path, const QList<Source>& held);
