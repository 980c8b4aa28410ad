/*
 * Resolves each function in QUORVIN_VIPS_FUNCTIONS from the libvips library into a table loaded
 * once, on demand, and hands that table out through libvips().
 */
#include "Pellmar/media/VipsFunctions.h"

#include "Pellmar/media/LoadedFunctions.h"

namespace {

QString loadVips(VipsFunctions& functions)
{
    LoadedLibrary vips(QUORVIN_SONAME_VIPS);
#define QUORVIN_VIPS_RESOLVE(function) vips.resolve(functions.function, #function);
    QUORVIN_VIPS_FUNCTIONS(QUORVIN_VIPS_RESOLVE)
#undef QUORVIN_VIPS_RESOLVE
    return vips.error();
}

LazyFunctions<VipsFunctions> loadedVips(loadVips);

} // namespace

const VipsFunctions& libvips()
{
    return loadedOrFail(loadedVips, "The picture decoders");
}
