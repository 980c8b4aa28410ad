#pragma once

// The pictures in the program's own folders (previews, posters, tile images, small previews): the
// only pictures the program decodes itself. Two guards keep a stranger's bytes out of its decoders.
//
// - Every such picture is checked against the largest the program writes before it is decoded: a
//   few hundred bytes can declare 14,000 x 14,000 pixels, and a progressive JPEG that large takes
//   gigabytes to decode.
// - Small previews that earlier versions kept as a camera wrote them ("<id>.preview.jpg") are
//   decoded by a reader until the renewal pass (SmallPreviewRenewal) has written them again.

#include <QString>
#include <QtGlobal>

// The most pixels a picture the program writes into its folders has: a preview of 4,096 pixels on
// each side.
inline constexpr qint64 largestOwnPicturePixels = 4096LL * 4096;

// Throws DatabaseError "unreadable image" when the picture at `path` cannot be opened as one,
// tooLargeImageText when its header declares more pixels than largestOwnPicturePixels. Reads only
// the header; blocks on the disk.
void requireOwnPictureSize(const QString& path);

// The small previews of `folder` not renewed yet are those whose names come after
// `renewedThrough` (all of them when it is empty), except those this run wrote itself; from now on
// until forgetKeptPreviews.
void watchKeptPreviews(const QString& folder, const QString& renewedThrough);
// The previews of `folder` up to `name`, in name order, are renewed.
void previewsRenewedThrough(const QString& folder, const QString& name);
// The small previews of `folder` are all renewed, or no longer shown.
void forgetKeptPreviews(const QString& folder);
// The small preview at `path` was just written by this run.
void noteWrittenPreview(const QString& path);

// Whether the picture at `path` may be a small preview kept as a camera wrote it: to be decoded by
// a reader, not in the program. Thread-safe.
bool isKeptPreview(const QString& path);
