#pragma once

// The words a user reads for why a file could not be indexed or previewed.

#include <QString>

// What a failure tells the user: the reason in `stored`, in plain words, without the file's path.
// `stored` is a failed file's stored error ("<path>: <reason>", its path ending with
// `relativePath`) or a failed larger preview's (the reason alone; `relativePath` empty). The media
// libraries' own words ("Invalid data found when processing input") and an export's status
// ("export status 4") become what they mean for the file; the disk's "Input/output error" says
// that the disk failed to read it; every other reason is plain already and stays as it is, so that
// a text passed through twice is the same.
QString failureText(const QString& stored, const QString& relativePath = {});
