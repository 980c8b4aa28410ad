#pragma once

// A JPEG written again from its DCT coefficients alone, without decoding its pixels.

#include <QByteArray>

#include <optional>

// `jpeg`'s picture in a new stream whose markers, tables and entropy coding libjpeg writes here,
// every coefficient as it was (no loss) and none of the original's other segments or trailing
// bytes. Nothing when it is no 8-bit JPEG of one or three components, or when libjpeg finds any
// fault in it, a warning included: a damaged or truncated picture is never passed on.
std::optional<QByteArray> rewrittenJpeg(const QByteArray& jpeg);
