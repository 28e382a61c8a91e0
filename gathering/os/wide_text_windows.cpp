#include "wide_text.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <windows.h>

namespace quorvel::os {

std::wstring WideFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\", kDevice = L"\\\\.\\", kUnc = L"\\\\";

// Windows' own absolute form of a path that is relative to a drive's current
// directory or to the current drive's root.
std::wstring FullPath(const std::wstring& path)
{
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;  // the call that uses it says why
    std::wstring full(size, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    return full;
}

std::wstring CurrentDirectory()
{
    std::wstring current(::GetCurrentDirectoryW(0, nullptr), L'\0');
    current.resize(::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    return current;
}

// "." and ".." resolved and doubled separators dropped, name by name, as
// the long form needs them; nothing is trimmed off a name. `rootNames` is
// how many names make the root ("C:" one, "server\share" two).
std::wstring Cleaned(std::wstring_view path, std::size_t rootNames)
{
    std::vector<std::wstring_view> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find(L'\\', start), path.size());
        std::wstring_view name = path.substr(start, end - start);
        if (name == L".." && names.size() > rootNames)
            names.pop_back();
        else if (!name.empty() && name != L"." && name != L"..")
            names.push_back(name);
        start = end + 1;
    }
    std::wstring cleaned;
    for (std::wstring_view name : names)
        (cleaned += name) += L'\\';
    if (names.size() > rootNames && !path.ends_with(L'\\'))
        cleaned.pop_back();  // a trailing separator only where there was one, or after the root
    return cleaned;
}

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view given)
{
    if (given.starts_with(kExtended) || given.starts_with(kDevice))
        return std::wstring(given);
    std::wstring path(given);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (path.starts_with(kUnc))
        return std::wstring(kExtended) + L"UNC\\" + Cleaned(std::wstring_view(path).substr(kUnc.size()), 2);
    bool driveAbsolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (!driveAbsolute) {
        bool rootOrDriveRelative = path.starts_with(L'\\') || (path.size() >= 2 && path[1] == L':');
        path = rootOrDriveRelative ? FullPath(path) : CurrentDirectory() + L'\\' + path;
    }
    return std::wstring(kExtended) + Cleaned(path, 1);
}

namespace {

// The errno value that says a Windows error exactly; 0 where none does.
int ExactErrno(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return 0;
    }
}

// The nearest errno value for the rest.
int NearestErrno(unsigned long error)
{
    switch (error) {
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

}  // namespace

FileStatus WindowsFailure(FileStatus::Failure failure, unsigned long error)
{
    int exact = ExactErrno(error);
    if (exact != 0)
        return {failure, exact};
    return {failure, NearestErrno(error), error};
}

}  // namespace quorvel::os
