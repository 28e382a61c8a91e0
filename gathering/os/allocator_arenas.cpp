#include "allocator_arenas.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::os {

// Four let the workers allocate side by side: the restore of 100,000 users
// took no longer than with an arena each.
void KeepAllocatorArenasFew()
{
#ifdef __GLIBC__
    constexpr int kArenas = 4;
    ::mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace quorvel::os
