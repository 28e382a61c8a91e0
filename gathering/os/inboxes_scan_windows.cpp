// The Inboxes scan on Windows, through the wide API so that names outside
// the ANSI code page arrive whole; they are carried on as UTF-8.
#include "file_system.h"
#include "progress_ticker.h"
#include "wide_text.h"
#include "windows_handles.h"

#include <cerrno>
#include <stop_token>

namespace quorvel::os {
namespace {

// Entries with any of these never pass the search's filter.
constexpr DWORD kFilteredOut = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8 /* volume label */;

bool IsDotOrDotDot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Why `dir` cannot be searched.
FileStatus SearchFailure(const std::string& dir, DWORD error)
{
    // Asked without the trailing separator, which a file's name cannot have.
    std::wstring path = ExtendedLengthPath(WideFromUtf8(dir.substr(0, dir.size() - 1)));
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return isFile ? FileStatus{FileStatus::Failure::CannotOpen, ENOTDIR}
                  : WindowsFailure(FileStatus::Failure::CannotOpen, error);
}

// The listing itself: FindNextFileW gives the attributes with each name,
// so there is nothing to share out and the calling thread does it alone.
// `names`, where given, gets each folder too.
FileStatus ListSerially(const std::string& dir, std::vector<std::string>* names, const WalkCallbacks& callbacks,
                        const std::stop_token& stop)
{
    std::wstring pattern = ExtendedLengthPath(WideFromUtf8(dir)) + L"*.*";
    WIN32_FIND_DATAW entry {};
    SearchHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search.valid()) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};  // a drive root with no entry at all
        return SearchFailure(dir, error);
    }
    ProgressTicker ticker(callbacks.progress);
    do {
        if (IsDotOrDotDot(entry.cFileName))
            continue;  // no entry of the directory's own
        bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool listed = directory && (entry.dwFileAttributes & kFilteredOut) == 0;
        if (listed) {
            std::string name = Utf8FromWide(entry.cFileName);
            if (callbacks.listed)
                callbacks.listed(name);
            if (names)
                names->push_back(std::move(name));
            ticker.Tick();
        }
    } while (!stop.stop_requested() && ::FindNextFileW(search.get(), &entry));
    if (stop.stop_requested())
        return {};
    // The end of the listing, or a failure midway that keeps what came before.
    DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        return WindowsFailure(FileStatus::Failure::CutShort, error);
    return {};
}

FileStatus ListTellingTheWorkers(const std::string& dir, std::vector<std::string>* names,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    FileStatus status = ListSerially(dir, names, callbacks, options.stop);
    if (callbacks.workersRan)
        callbacks.workersRan(1);
    return status;
}

}  // namespace

FileStatus ListVisibleSubfolders(const std::string& dir, std::vector<std::string>& names,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    return ListTellingTheWorkers(dir, &names, callbacks, options);
}

FileStatus StreamVisibleSubfolders(const std::string& dir, const WalkCallbacks& callbacks,
                                   const WalkOptions& options)
{
    return ListTellingTheWorkers(dir, nullptr, callbacks, options);
}

}  // namespace quorvel::os
