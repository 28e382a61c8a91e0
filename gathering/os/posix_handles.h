// The POSIX handles the file-system code owns.
#pragma once

#include "unique_handle.h"

#include <dirent.h>
#include <unistd.h>

namespace quorvel::os {

struct DescriptorTraits {
    using Handle = int;
    // Descriptor 0 is valid, so -1, what open() returns on failure, marks none.
    static constexpr int Invalid() { return -1; }
    static void Close(int fd) { ::close(fd); }
};
using Descriptor = UniqueHandle<DescriptorTraits>;

struct DirectoryStreamTraits {
    using Handle = DIR*;
    static constexpr DIR* Invalid() { return nullptr; }
    // Also closes the descriptor under the stream: one given to fdopendir() must not stay owned by
    // a Descriptor.
    static void Close(DIR* dir) { ::closedir(dir); }
};
using DirectoryStream = UniqueHandle<DirectoryStreamTraits>;

}  // namespace quorvel::os
