/*
 * Resolves each function in the list of FfmpegFunctions.h from its paired library. It then returns
 * the first library error, checked from avutil to swscale, or an empty string on success; ffmpeg()
 * reads the table through a lazy holder.
 */
#include "Pellmar/media/FfmpegFunctions.h"

#include "Pellmar/media/LoadedFunctions.h"

namespace {

QString loadFfmpeg(FfmpegFunctions& functions)
{
    LoadedLibrary avutil(QUORVIN_SONAME_AVUTIL);
    LoadedLibrary avcodec(QUORVIN_SONAME_AVCODEC);
    LoadedLibrary avformat(QUORVIN_SONAME_AVFORMAT);
    LoadedLibrary swresample(QUORVIN_SONAME_SWRESAMPLE);
    LoadedLibrary swscale(QUORVIN_SONAME_SWSCALE);
#define QUORVIN_FFMPEG_RESOLVE(library, function) library.resolve(functions.function, #function);
    QUORVIN_FFMPEG_FUNCTIONS(QUORVIN_FFMPEG_RESOLVE)
#undef QUORVIN_FFMPEG_RESOLVE
    for (const LoadedLibrary* library : {&avutil, &avcodec, &avformat, &swresample, &swscale}) {
        if (!library->error().isEmpty())
            return library->error();
    }
    // This call goes through a resolved pointer, so it runs only after all five libraries report
    // no error.
    functions.av_log_set_level(AV_LOG_QUIET);
    return {};
}

LazyFunctions<FfmpegFunctions> loadedFfmpeg(loadFfmpeg);

} // namespace

const FfmpegFunctions& ffmpeg()
{
    return loadedOrFail(loadedFfmpeg, "The video decoders");
}
