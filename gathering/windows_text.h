// Between the UTF-8 that names are carried in and the UTF-16 of the wide
// Windows API, which alone reaches names outside the ANSI code page; and the
// handles of that API.
#pragma once
#ifdef _WIN32

#include <string>
#include <string_view>

#include <windows.h>

namespace quorvel {

// A handle closed by `Close` when it goes, also when an exception passes.
template <BOOL(WINAPI* Close)(HANDLE)>
class WindowsHandle {
public:
    explicit WindowsHandle(HANDLE handle) : handle_(handle) {}
    ~WindowsHandle() { if (handle_ != INVALID_HANDLE_VALUE) Close(handle_); }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
// An errno value for a Windows error code, so that messages read alike.
int ErrnoFromWindowsError(unsigned long error);

}  // namespace quorvel

#endif
