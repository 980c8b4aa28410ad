#include "Pellmar/platform/LoadedLibrary.h"

#include <cstring>

#include <dlfcn.h>

LoadedLibrary::LoadedLibrary(const char* soname)
{
    if (std::strchr(soname, '/')) {
        error_ = QStringLiteral("%1: not a library name").arg(QString::fromUtf8(soname));
        return;
    }
    // Every symbol bound now, so that a library that cannot be used fails here, not at a call.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        error_ = QString::fromLocal8Bit(::dlerror());
}

void* LoadedLibrary::symbol(const char* name)
{
    if (!handle_)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found && error_.isEmpty()) {
        const char* why = ::dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1: no such function").arg(QString::fromUtf8(name));
    }
    return found;
}
