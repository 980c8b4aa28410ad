#pragma once

// HEIC files of the program's own pictures (larger previews), written with libheif and its x265
// encoder directly, so that the encoder's threads follow decoderThreads (MediaLibraries.h): libvips'
// HEIF writer leaves x265 one thread for each processor of the machine, whatever the process's
// affinity allows.

#include "Pellmar/media/VipsPicture.h"

#include <QByteArray>

// `image` (8-bit sRGB, three bands, no alpha) encoded as HEIC at `quality` (1 to 100), with
// 4:2:0 chroma and no metadata, as libvips' writer encodes it. Throws DatabaseError "proxy write
// failed".
QByteArray encodedHeic(const VipsPicture& image, int quality);
