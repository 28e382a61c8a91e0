// The allocator of a window program kept to a few arenas, however many
// threads allocate at once.
#include "worker_system.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::os {
namespace {

#ifdef __GLIBC__
// The arenas glibc has made so far, as its own report lists them.
int Arenas()
{
    char* report = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&report, &size);
    ::malloc_info(0, stream);
    std::fclose(stream);
    int arenas = 0;
    for (std::string text(report, size); text.find("<heap nr=") != std::string::npos; ++arenas)
        text.erase(0, text.find("<heap nr=") + 1);
    std::free(report);
    return arenas;
}
#endif

// Each thread's first allocation takes an arena no other live thread has,
// while glibc's ceiling allows: 32 threads would make 32 beside the main
// one's, on a machine of four cores or more.
TEST(AllocatorArenas, StayFewWhileManyThreadsAllocate)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only glibc's own allocator keeps arenas for threads";
#else
    PrepareProcessForWalks(WalksOfTheProcess::ManyOverADay);
    constexpr int kThreads = 32;
    std::barrier together(kThreads);
    std::vector<void*> blocks(kThreads);  // kept, so that no allocation is left out as unused
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&together, &block = blocks[i]] {
            together.arrive_and_wait();
            block = std::malloc(1000);
            together.arrive_and_wait();  // every thread holds its block at once
        });
    for (auto& thread : threads)
        thread.join();
    for (void* block : blocks)
        std::free(block);
    EXPECT_LE(Arenas(), 8);
#endif
}

}  // namespace
}  // namespace quorvel::os
