#include "allocator_arenas.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::os {

// Eight held a window's memory within 1.1 times its size after the first
// 50 restores over 500 of them, where sixteen let it grow by 1.44 times;
// fewer made the restore of 100,000 users slower still, beyond the noise.
void KeepAllocatorArenasFew()
{
#ifdef __GLIBC__
    constexpr int kArenas = 8;
    ::mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace quorvel::os
