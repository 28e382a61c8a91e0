// The Windows API handles the file-system code owns.
#pragma once

#include "unique_handle.h"

#include <windows.h>

namespace quorvel::os {

// Gives UniqueHandle the rules for two kinds of handle that share INVALID_HANDLE_VALUE as their
// empty mark, but of which a search handle must be closed by FindClose, not CloseHandle.
struct FileHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

struct SearchHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::FindClose(handle); }
};
using SearchHandle = UniqueHandle<SearchHandleTraits>;

}  // namespace quorvel::os
