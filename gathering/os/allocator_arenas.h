// The allocator of a program that lives long and runs walk after walk.
#pragma once

namespace quorvel::os {

// Keeps the allocator to a few arenas. glibc gives each thread that
// allocates an arena of its own, up to eight for each core, and an arena
// keeps much of what it once held: every walk starts new workers, so a
// window open all day grew to twice and more the memory it used. Call it
// at start-up, before any thread; nothing where the allocator has no
// arenas.
void KeepAllocatorArenasFew();

}  // namespace quorvel::os
