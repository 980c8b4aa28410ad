#pragma once

#include <QString>

#include <optional>

// Why the Trash refused a file: a short cause, as a sentence without the file's path, and the
// system's own message for the log.
struct TrashRefusal {
    QString cause;
    QString systemMessage;

    bool operator==(const TrashRefusal&) const = default;
};

// Moves a file to the Trash the way desktop trash clients expect: the home Trash, or the Trash
// folder of the file's own drive, with an info entry whose path is escaped. Nothing on success,
// else why it failed. Waits for the disk: never on the GUI thread.
std::optional<TrashRefusal> moveFileToTrash(const QString& path);
