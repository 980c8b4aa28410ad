#pragma once

// Keeps what the whole walks of a folder source count of files left out for their names (not UTF-8),
// in the index and in the library's sources, so that the window says so after a restart too.

#include <QCoroTask>

#include <QString>

#include <optional>

class Library;

// Records `count` for the source; nothing (a walk that did not see the whole source) keeps the
// count there is. A failed write is left for the next walk.
QCoro::Task<> recordUnreadableNames(Library& library, QString sourceID, std::optional<qint64> count);
