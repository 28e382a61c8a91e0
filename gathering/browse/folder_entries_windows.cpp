/*
 * Lists one folder with a wildcard search over its extended-length path and hands each entry found
 * to the sink. When the search cannot start, the folder's attributes and the saved error decide
 * between no folder, an unreadable one and an empty root.
 */
#include "folder_entries.h"

#include "wide_text.h"

#include <memory>

#include <windows.h>

namespace quorvel::browse {
namespace {

bool IsDotOrDotDot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

std::wstring SearchPattern(std::wstring dir)
{
    // The path must not be empty, since back() would be undefined. "C:\" gives "C:\*" and
    // "C:\data" gives "C:\data\*", with no doubled separator.
    if (dir.back() != L'\\')
        dir += L'\\';
    return dir + L'*';
}

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a failed call would pass
    // for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// The call the Inboxes scan makes: no short names, and large batches from a
// share.
FolderRead ReadFolderEntries(const NativeString& dir, const StillWanted& stillWanted, const EntrySink& sink)
{
    const std::wstring path = os::ExtendedLengthPath(dir);
    WIN32_FIND_DATAW entry{};
    const HANDLE found = ::FindFirstFileExW(SearchPattern(path).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        // Taken at once, because the attribute query below may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        if (!stillWanted() || !IsDirectory(path))
            return FolderRead::NotAFolder;
        // A drive's root with no entry at all finds nothing, as an empty folder.
        return error == ERROR_FILE_NOT_FOUND ? FolderRead::Read : FolderRead::Unreadable;
    }
    // Owned only from here on: a failed search gives INVALID_HANDLE_VALUE, which is not null, and
    // the closer would be run on it.
    std::unique_ptr<void, SearchCloser> search(found);
    // The opening call has already filled in the first entry, so the body runs before the next one
    // is fetched.
    do {
        if (!IsDotOrDotDot(entry.cFileName))
            sink(entry.cFileName, entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    } while (stillWanted() && ::FindNextFileW(search.get(), &entry));
    return FolderRead::Read;
}

}  // namespace quorvel::browse
