#include "Pellmar/platform/FileTrash.h"

#include <QFile>

#include <gio/gio.h>

namespace {

// The cause of a refusal in a few words; the system's message names the whole path again.
QString shortCause(const GError* error)
{
    if (!error || error->domain != G_IO_ERROR)
        return QStringLiteral("The Trash refused it.");
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND: return QStringLiteral("It is no longer there.");
    case G_IO_ERROR_PERMISSION_DENIED: return QStringLiteral("Permission denied.");
    case G_IO_ERROR_NO_SPACE: return QStringLiteral("The disk is full.");
    case G_IO_ERROR_READ_ONLY: return QStringLiteral("The drive is read-only.");
    case G_IO_ERROR_NOT_SUPPORTED: return QStringLiteral("Its drive has no Trash.");
    case G_IO_ERROR_FILENAME_TOO_LONG: return QStringLiteral("Its name is too long for the Trash.");
    default: return QStringLiteral("The Trash refused it.");
    }
}

} // namespace

std::optional<TrashRefusal> moveFileToTrash(const QString& path)
{
    // GIO writes the info entry before it moves the file and reports every refusal as an error,
    // where a loop that retries the entry's name would never end.
    GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed)
        return std::nullopt;
    TrashRefusal refusal{shortCause(error), error ? QString::fromUtf8(error->message) : QString()};
    if (error)
        g_error_free(error);
    return refusal;
}
