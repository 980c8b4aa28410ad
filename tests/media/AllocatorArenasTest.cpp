#include "Pellmar/index/Sanitizers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>


namespace {

// glibc's arenas, from the report malloc_info writes: one "heap" element for each.
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    malloc_info(0, stream);
    std::fclose(stream);
    const std::string report(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1))
        ++count;
    return count;
}

} // namespace

// Decoders and encoders start threads of their own long after the program has; each would keep
// freed pictures in an arena of its own unless the limit is in force before the first of them.
TEST(AllocatorArenas, ThreadsThatAllocateAtOnceShareAFewArenas)
{
#ifdef QUORVIN_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator has no glibc arenas";
#else
    constexpr int threadCount = 12;
    std::latch allAllocated(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&allAllocated] {
            void* block = std::malloc(4096);
            // No thread ends before all have allocated, so none can take over an arena another left.
            allAllocated.arrive_and_wait();
            std::free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(arenaCount(), 4);
#endif
}
