#pragma once

// The media libraries loaded when a file first needs them (LoadedLibrary.h), as the readers use
// them: a library that cannot be loaded fails the file being read with the reason.

#include "Pellmar/index/Database.h"
#include "Pellmar/platform/LoadedLibrary.h"

// The loaded table; throws DatabaseError "<library> could not be loaded: <the loader's reason>"
// when it cannot be loaded.
template <typename Table>
const Table& loadedOrFail(LazyFunctions<Table>& functions, const char* library)
{
    QString error;
    const Table* loaded = functions.get(error);
    if (!loaded)
        throw DatabaseError(QStringLiteral("%1 could not be loaded: %2").arg(QString::fromUtf8(library), error));
    return *loaded;
}
