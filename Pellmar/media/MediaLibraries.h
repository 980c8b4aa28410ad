#pragma once

#include <QString>

// Sets up the media libraries once per process (thread-safe, cheap after the first call):
// initMetadataLibraries, and libvips with its operation cache off and its untrusted loaders
// blocked but those of photo formats. Large memory blocks (decoded pictures) go back to the system
// when freed. Throws DatabaseError when libvips cannot be loaded (VipsFunctions.h); the next call
// tries again.
void initMediaLibraries();

// The part of initMediaLibraries that reading metadata needs, without libvips: exiv2 with ISO-BMFF
// (HEIF) support and its XMP parser. (FFmpeg and libheif are set up when they are loaded,
// FfmpegFunctions.h and HeifFunctions.h.)
void initMetadataLibraries();

// In a reader process only (ReaderService.h), after nothing else: initMetadataLibraries, and lets
// ImageMagick and librsvg decode through libvips, once initMediaLibraries starts it, the picture
// formats that libvips has no loader of its own for (BMP, PSD, TGA, SGI, PICT and the others
// magickSource names; SVG). photoLoader (VipsImages.h) takes each for files named for its formats
// only. ImageMagick keeps its temporary files in `temporaryFolder`.
void allowReaderLoaders(const QString& temporaryFolder);

// The libvips loaders (by the start of their names) that allowReaderLoaders lets through.
inline constexpr const char* readerOnlyLoaders[] = {"VipsForeignLoadMagick", "VipsForeignLoadSvg"};

// The threads one decode or encode of this process may use, for the libraries that choose their own
// number: 0 (the default) lets each choose, as many as the machine has (libheif then decodes on the
// calling thread alone). A reader sets it with keepDecodersToProcessors.
int decoderThreads();

// In a reader process, before it reads: its decoders and encoders (libheif, x265, FFmpeg) use as
// many threads as the processors this process may run on, at most readerThreadsAtMost. libvips
// counts the processors of the process's affinity itself.
// A reader's processor time is summed over its threads: with one for each processor of the
// machine, the time a photo took grew with the machine, not the photo.
void keepDecodersToProcessors();

inline constexpr int readerThreadsAtMost = 4;
