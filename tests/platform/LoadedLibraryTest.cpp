#include "Pellmar/platform/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

struct MathFunctions {
    decltype(&::cos) cos = nullptr;
    decltype(&::hypot) hypot = nullptr;
};

} // namespace

TEST(LoadedLibraryTest, ResolvesFunctionsByNameOrSaysWhatIsMissing)
{
    struct Case {
        const char* soname;
        const char* secondFunction;
        const char* errorNames;   // null: no error
    };
    const Case cases[] = {
        {"libm.so.6", "hypot", nullptr},
        {"libm.so.6", "quorvin_no_such_function", "quorvin_no_such_function"},
        {"libquorvin-no-such-library.so.1", "hypot", "libquorvin-no-such-library.so.1"},
        // A path is never opened, even one to the system's own library.
        {"/lib/x86_64-linux-gnu/libm.so.6", "hypot", "not a library name"},
        {"./libm.so.6", "hypot", "not a library name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        LoadedLibrary library(c.soname);
        MathFunctions functions;
        library.resolve(functions.cos, "cos");
        library.resolve(functions.hypot, c.secondFunction);
        if (!c.errorNames) {
            EXPECT_TRUE(library.error().isEmpty()) << library.error().toStdString();
            ASSERT_TRUE(functions.cos && functions.hypot);
            EXPECT_DOUBLE_EQ(functions.cos(0.0), 1.0);
            EXPECT_DOUBLE_EQ(functions.hypot(3.0, 4.0), 5.0);
            continue;
        }
        EXPECT_TRUE(library.error().contains(QString::fromUtf8(c.errorNames))) << library.error().toStdString();
        EXPECT_EQ(functions.hypot, nullptr);
    }
}

// A module of the program's own is opened by the path the program made, from the root; a relative
// path, which the working folder would resolve, and a module not found are refused with the reason.
TEST(LoadedLibraryTest, OwnModuleIsOpenedOnlyByAPathFromTheRoot)
{
    Dl_info math{};
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&::hypot), &math), 0);
    const QString mathPath = QString::fromLocal8Bit(math.dli_fname);
    ASSERT_TRUE(mathPath.startsWith(u'/')) << mathPath.toStdString();
    struct Case {
        QString path;
        const char* errorNames;   // null: no error
    };
    const Case cases[] = {
        {mathPath, nullptr},
        {QStringLiteral("libm.so.6"), "libm.so.6: not a path from the root"},
        {{}, "quorvin-math.so: not found beside the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LoadedLibrary module = LoadedLibrary::ownModule(c.path, QStringLiteral("quorvin-math.so"));
        MathFunctions functions;
        module.resolve(functions.hypot, "hypot");
        if (!c.errorNames) {
            EXPECT_TRUE(module.error().isEmpty()) << module.error().toStdString();
            ASSERT_NE(functions.hypot, nullptr);
            EXPECT_DOUBLE_EQ(functions.hypot(3.0, 4.0), 5.0);
            continue;
        }
        EXPECT_EQ(module.error(), QString::fromUtf8(c.errorNames));
        EXPECT_EQ(functions.hypot, nullptr);
    }
}

namespace {

std::atomic<int> loads = 0;
std::atomic<bool> failLoads = true;

QString loadMath(MathFunctions& functions)
{
    ++loads;
    LoadedLibrary library(failLoads ? "libquorvin-no-such-library.so.1" : "libm.so.6");
    library.resolve(functions.cos, "cos");
    library.resolve(functions.hypot, "hypot");
    return library.error();
}

LazyFunctions<MathFunctions> lazyMath(loadMath);

} // namespace

TEST(LoadedLibraryTest, LazyTableIsLoadedOnceByTheFirstOfManyThreadsAndAFailedLoadIsTriedAgain)
{
    QString error;
    EXPECT_EQ(lazyMath.get(error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libquorvin-no-such-library.so.1"))) << error.toStdString();
    EXPECT_EQ(lazyMath.get(error), nullptr);
    EXPECT_EQ(loads.load(), 2);

    failLoads = false;
    loads = 0;
    std::atomic<int> ready = 0;
    std::vector<const MathFunctions*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < int(seen.size())) {
            }
            QString threadError;
            seen[i] = lazyMath.get(threadError);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(loads.load(), 1);
    for (const MathFunctions* functions : seen) {
        ASSERT_NE(functions, nullptr);
        EXPECT_DOUBLE_EQ(functions->hypot(6.0, 8.0), 10.0);
    }
}
