#include "Pellmar/platform/LoadedLibrary.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <dlfcn.h>

namespace {

// The start of the shared object (or program) that holds `address`.
const void* objectHolding(const void* address)
{
    Dl_info info{};
    return ::dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The program itself: this code is linked into it, not into a shared library.
const void* program()
{
    static const void* const base = objectHolding(reinterpret_cast<const void*>(&objectHolding));
    return base;
}

} // namespace

LoadedLibrary::LoadedLibrary(const char* soname)
{
    if (std::strchr(soname, '/')) {
        error_ = QStringLiteral("%1: not a library name").arg(QString::fromUtf8(soname));
        return;
    }
    open(soname);
}

LoadedLibrary LoadedLibrary::ownModule(const QString& path, const QString& fileName)
{
    return LoadedLibrary(path, fileName);
}

LoadedLibrary::LoadedLibrary(const QString& modulePath, const QString& fileName)
{
    if (modulePath.isEmpty())
        error_ = QStringLiteral("%1: not found beside the program").arg(fileName);
    else if (!QDir::isAbsolutePath(modulePath))
        error_ = QStringLiteral("%1: not a path from the root").arg(modulePath);
    else
        open(QFile::encodeName(modulePath).constData());
}

void LoadedLibrary::open(const char* file)
{
    // Every symbol bound now, so that a library that cannot be used fails here, not at a call.
    handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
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
    // The program's own definition, exported, takes the library's place, as it would for a
    // linked library; any other library's of the same name does not.
    if (void* own = found ? ::dlsym(RTLD_DEFAULT, name) : nullptr; own && own != found && objectHolding(own) == program())
        return own;
    return found;
}
