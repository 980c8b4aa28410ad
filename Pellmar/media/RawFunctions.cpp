/*
 * Loads LibRaw's C functions into a RawFunctions table on first use and opens RAW data held in
 * memory. Each name in QUORVIN_RAW_FUNCTIONS is resolved into its pointer, and the loader's error
 * text tells loadedOrFail whether loading succeeded.
 */
#include "Pellmar/media/RawFunctions.h"

#include "Pellmar/media/LoadedFunctions.h"

namespace {

QString loadRaw(RawFunctions& functions)
{
    LoadedLibrary raw(QUORVIN_SONAME_RAW_R);
// The stringized function name is the symbol looked up.
#define QUORVIN_RAW_RESOLVE(function) raw.resolve(functions.function, #function);
    QUORVIN_RAW_FUNCTIONS(QUORVIN_RAW_RESOLVE)
#undef QUORVIN_RAW_RESOLVE
    return raw.error();
}

LazyFunctions<RawFunctions> loadedRaw(loadRaw);

} // namespace

const RawFunctions& libraw()
{
    return loadedOrFail(loadedRaw, "The RAW decoder");
}

RawProcessor openRaw(const char* data, qsizetype size)
{
    const RawFunctions& raw = libraw();
    // A size of zero or less is refused before LibRaw reads anything; on any failure the
    // processor's deleter closes it.
    RawProcessor processor(raw.libraw_init(LIBRAW_OPTIONS_NONE));
    // LibRaw reads the buffer only; its C interface names it without const.
    if (!processor || size <= 0
        || raw.libraw_open_buffer(processor.get(), const_cast<char*>(data), size_t(size)) != LIBRAW_SUCCESS)
        return nullptr;
    return processor;
}
