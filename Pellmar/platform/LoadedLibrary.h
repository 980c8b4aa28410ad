#pragma once

// Shared libraries that only some files need (video decoders, HEIF, RAW, PDF), loaded when a file first
// needs them rather than at every start of a process: each library linked into a program costs its
// start the resolving of all its symbols, and the readers start often.

#include <QString>

#include <atomic>
#include <mutex>

// A shared library opened by its exact soname ("libavformat.so.59", as the build read it from the
// library it compiled against), which the system's loader looks up where the system keeps its
// libraries. A name with a "/" is refused: a path, or a folder of the user's, never supplies one.
// The library stays loaded for the rest of the process, and so do the functions resolved from it.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname);
    // The program's own module at `path`: an absolute path that the program made from its own
    // folder (programModulePath, ProgramModules.h), never one that a user's folder supplies. An
    // empty path is a module that is not installed, which the error tells by `fileName`.
    static LoadedLibrary ownModule(const QString& path, const QString& fileName);
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Sets `function` to the library's function of that name, or to the program's own definition
    // of it when the program exports one (as a test's counting stand-in does), as the linker would
    // have bound it. Null when the library has none, which error() then tells.
    template <typename Function>
    void resolve(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(symbol(name));
    }

    // Why the library, or a function asked of it, is missing (the loader's words, the first
    // failure); empty when everything asked for was found.
    const QString& error() const { return error_; }

private:
    LoadedLibrary(const QString& modulePath, const QString& fileName);
    void open(const char* file);
    void* symbol(const char* name);

    void* handle_ = nullptr;
    QString error_;
};

// A table of function pointers that `load` fills (from LoadedLibrary's), loaded at its first use
// from whichever thread comes first. `load` returns why a library or function is missing, empty
// when all were found. A load that failed is tried again at the next use: the failure may be the
// moment's (the address-space limit of a reader holding a large file), not the system's.
template <typename Table>
class LazyFunctions {
public:
    using Load = QString (*)(Table&);

    explicit constexpr LazyFunctions(Load load) : load_(load) {}

    // The loaded table; null, with the reason in `error`, when it could not be loaded.
    const Table* get(QString& error)
    {
        if (loaded_.load(std::memory_order_acquire))
            return &table_;
        const std::lock_guard lock(mutex_);
        if (!loaded_.load(std::memory_order_relaxed)) {
            Table table{};
            error = load_(table);
            if (!error.isEmpty())
                return nullptr;
            table_ = table;
            loaded_.store(true, std::memory_order_release);
        }
        return &table_;
    }

private:
    Load load_;
    std::mutex mutex_;
    std::atomic<bool> loaded_ = false;
    Table table_{};
};
