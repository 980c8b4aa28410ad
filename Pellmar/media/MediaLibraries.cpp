#include "Pellmar/media/MediaLibraries.h"

#include "Pellmar/media/VipsFunctions.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// JPEG XL, JPEG 2000, OpenEXR, Radiance HDR and the portable pixmaps.
constexpr const char* photoLoadersOutsideTrusted[] = {"VipsForeignLoadJxl", "VipsForeignLoadJp2k",
                                                      "VipsForeignLoadOpenexr", "VipsForeignLoadRad",
                                                      "VipsForeignLoadPpm"};

// Pictures are decoded on many threads, each allocating from an arena of its own. With glibc's
// adaptive threshold, a freed picture buffer stays in its thread's arena for the next allocation
// there, and a grid's decoding threads held several hundred megabytes this way. Mapping every
// block of a megabyte or more for each use instead made each decode fault in all its buffers
// again, which cost more than the HEVC decode itself. So the threads share a few arenas, each
// keeping at most a decode's buffers for the next. Set before main, while the process has a single
// thread: glibc fixes its limit on arenas once a ninth is made and ignores a limit set after
// that, which the first decode (and encoders' threads, each with an arena) came far too late for.
[[maybe_unused]] const bool allocatorTuned = [] {
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    return true;
}();

std::atomic<int> threadsOfDecoders = 0;

// A reader's loaders are let through once both libvips has started and the reader allowed them,
// in whichever order the two come.
std::mutex readerLoadersMutex;
bool readerLoadersAllowed = false;
bool vipsStarted = false;

void letReaderLoadersThroughOnceStarted(bool allowed, bool started)
{
    const std::lock_guard lock(readerLoadersMutex);
    readerLoadersAllowed = readerLoadersAllowed || allowed;
    vipsStarted = vipsStarted || started;
    if (readerLoadersAllowed && vipsStarted) {
        for (const char* loader : readerOnlyLoaders)
            libvips().vips_operation_block_set(loader, FALSE);
    }
}

} // namespace

void initMetadataLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

void initMediaLibraries()
{
    initMetadataLibraries();
    static std::once_flag once;
    std::call_once(once, [] {
        const VipsFunctions& vips = libvips();
        vips.vips_init("quorvin");
        // Cached operations would keep decoded images of files that are never asked for again.
        vips.vips_cache_set_max(0);
        // libvips compiles a liborc program for each shrinking operation and frees it after, and
        // with tiles decoding on several threads this liborc crashed the process now and then (a
        // segfault inside liborc on a decoding thread, in 4 of some 20 runs of the grid
        // benchmark). libvips' plain C paths do the same work without it.
        vips.vips_vector_set_enabled(FALSE);
        // libvips picks a loader by a file's content, and its untrusted loaders run large foreign
        // libraries in this process (ImageMagick, poppler, librsvg, cfitsio, OpenSlide) on files
        // that strangers made. They stay blocked; only those that read photo formats of their own
        // are let through again, and photoLoader (VipsImages.h) uses them only for their own types.
        // Reader processes let ImageMagick and librsvg through too (allowReaderLoaders).
        vips.vips_block_untrusted_set(TRUE);
        for (const char* loader : photoLoadersOutsideTrusted)
            vips.vips_operation_block_set(loader, FALSE);
        letReaderLoadersThroughOnceStarted(false, true);
    });
}

void allowReaderLoaders(const QString& temporaryFolder)
{
    // ImageMagick reads its settings once, when libvips first uses it. Its pixel caches too large
    // for memory go to files in the reader's own folder, which goes with the reader; one file is
    // read at a time, so its decoders need no threads of their own.
    qputenv("MAGICK_TEMPORARY_PATH", QFile::encodeName(temporaryFolder));
    qputenv("MAGICK_THREAD_LIMIT", "1");
    // libvips, with the modules and libraries it loads, starts when a reading first needs it: a
    // reader that only reads photos' metadata and thumbnails never starts it.
    letReaderLoadersThroughOnceStarted(true, false);
    initMetadataLibraries();
}

int decoderThreads()
{
    return threadsOfDecoders.load(std::memory_order_relaxed);
}

void keepDecodersToProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    const int threads = std::clamp(processors, 1, readerThreadsAtMost);
    threadsOfDecoders.store(threads, std::memory_order_relaxed);
}
