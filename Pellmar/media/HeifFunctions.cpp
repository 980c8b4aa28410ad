/*
 * Resolves each listed function from the library named by the soname. It calls heif_init only once
 * all of them resolved, and hands the loader's error back otherwise.
 */
#include "Pellmar/media/HeifFunctions.h"

#include "Pellmar/media/LoadedFunctions.h"

namespace {

QString loadHeif(HeifFunctions& functions)
{
    LoadedLibrary heif(QUORVIN_SONAME_HEIF);
#define QUORVIN_HEIF_RESOLVE(function) heif.resolve(functions.function, #function);
    QUORVIN_HEIF_FUNCTIONS(QUORVIN_HEIF_RESOLVE)
#undef QUORVIN_HEIF_RESOLVE
    if (!heif.error().isEmpty())
        return heif.error();
    functions.heif_init(nullptr);
    return {};
}

LazyFunctions<HeifFunctions> loadedHeif(loadHeif);

} // namespace

const HeifFunctions& libheif()
{
    return loadedOrFail(loadedHeif, "The HEIF library");
}
