#pragma once

#include <QString>

// Sets up the media libraries once per process (thread-safe, cheap after the first call):
// exiv2 with ISO-BMFF (HEIF) support and its XMP parser, libheif, libvips with its operation
// cache off and its untrusted loaders blocked but those of photo formats, and FFmpeg's log
// silenced, since bad input is reported by results. Large memory blocks (decoded pictures) go
// back to the system when freed.
void initMediaLibraries();

// In a reader process only (ReaderService.h), after nothing else: initMediaLibraries, then lets
// ImageMagick and librsvg decode through libvips the picture formats that libvips has no loader of
// its own for (BMP, PSD, TGA, SGI, PICT and the others magickSource names; SVG). photoLoader
// (VipsImages.h) takes each for files named for its formats only. ImageMagick keeps its temporary files in `temporaryFolder`.
void allowReaderLoaders(const QString& temporaryFolder);

// The libvips loaders (by the start of their names) that allowReaderLoaders lets through.
inline constexpr const char* readerOnlyLoaders[] = {"VipsForeignLoadMagick", "VipsForeignLoadSvg"};
