/*
 * Turns a stored failure into the words a user reads. It first cuts off the file's path, then
 * replaces the libraries' known texts with plain ones.
 */
#include "Pellmar/media/FailureTexts.h"

#include <QHash>

QString failureText(const QString& stored, const QString& relativePath)
{
    // FFmpeg's texts for its error codes, the statuses of a video export, and the decoders' texts
    // that name no fault of the file.
    static const QHash<QString, QString> plain{
        {QStringLiteral("Invalid data found when processing input"),
         QStringLiteral("damaged, or not the kind of file its name says")},
        {QStringLiteral("End of file"), QStringLiteral("cut short: the file ends before its data does")},
        {QStringLiteral("Decoder not found"), QStringLiteral("its picture or sound is in a format Quorvin cannot decode")},
        {QStringLiteral("Not yet implemented in FFmpeg, patches welcome"),
         QStringLiteral("uses a part of its format that Quorvin cannot read")},
        {QStringLiteral("no export session"), QStringLiteral("not a video or audio file Quorvin can read")},
        {QStringLiteral("no video frame"), QStringLiteral("none of its pictures could be decoded")},
        {QStringLiteral("no decodable image"), QStringLiteral("its picture could not be decoded")},
        {QStringLiteral("export status 4"), QStringLiteral("its video could not be converted for playing")},
        {QStringLiteral("Input/output error"), QStringLiteral("the disk could not read it (Input/output error)")},
    };
    QString reason = stored;
    if (!relativePath.isEmpty()) {
        // For example, with relativePath "a/b.mov" and stored "photos/a/b.mov: End of file", the
        // search finds "a/b.mov: ", leaving "End of file". The first match is the one used, and a
        // stored text without that path is kept whole.
        const QString pathEnd = relativePath + QStringLiteral(": ");
        if (const qsizetype at = stored.indexOf(pathEnd); at >= 0)
            reason = stored.mid(at + pathEnd.size());
    }
    // An unknown reason is its own default, so it comes back unchanged. No plain text is also a
    // key, so a second pass changes nothing.
    return plain.value(reason, reason);
}
