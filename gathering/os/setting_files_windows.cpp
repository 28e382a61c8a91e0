// Reading userinfo.txt files on Windows, through the wide API.
#include "backup_setting_reader.h"
#include "file_system.h"
#include "selected_users.h"
#include "wide_text.h"
#include "windows_handles.h"
#include "worker_plan.h"

#include <cerrno>
#include <stop_token>

namespace quorvel::os {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

bool IsDirectory(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileStatus OpenFailure(const std::wstring& path, DWORD error)
{
    if (IsDirectory(path))
        return {FileStatus::Failure::NotRegularFile, 0};
    return WindowsFailure(FileStatus::Failure::CannotOpen, error);
}

// Reads the file into the reader up to its size at opening; one that ends
// before it, or whose read fails, is cut short: what was read stands.
void ReadInto(BackupSettingReader& reader, HANDLE file, LONGLONG size, FileStatus& status,
              const std::stop_token& stop)
{
    static thread_local char buffer[kReadChunk];
    for (LONGLONG remaining = size; remaining > 0 && !stop.stop_requested();) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, kReadChunk, &got, nullptr)) {
            status = WindowsFailure(FileStatus::Failure::CutShort, ::GetLastError());
            return;
        }
        if (got == 0) {
            status = {FileStatus::Failure::EndedEarly, 0};
            return;
        }
        if (reader.Feed({buffer, got}))
            return;
        remaining -= got;
    }
}

// A file or folder that is not there: a user without backup, quietly.
bool IsAbsent(const FileStatus& status)
{
    return status.failure == FileStatus::Failure::CannotOpen && (status.error == ENOENT || status.error == ENOTDIR);
}

// A UNC path or a mapped network drive: each call waits for the network.
bool IsRemote(const std::string& InboxesDir)
{
    if (InboxesDir.rfind("\\\\", 0) == 0)
        return true;
    std::wstring root = WideFromUtf8(InboxesDir.substr(0, 3));
    return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// The value in the file at `widePath`, a path for the wide API as it is.
std::string ReadSettingFileAt(const std::wstring& widePath, FileStatus& status, const std::stop_token& stop = {})
{
    FileHandle file(::CreateFileW(widePath.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        status = OpenFailure(widePath, ::GetLastError());
        return {};
    }
    // A pipe, a console or a device could block or never end.
    LARGE_INTEGER size {};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size)) {
        status = {FileStatus::Failure::NotRegularFile, 0};
        return {};
    }
    status = {};
    BackupSettingReader reader;
    ReadInto(reader, file.get(), size.QuadPart, status, stop);
    return reader.Finish();
}

}  // namespace

std::string ReadSettingFile(const std::string& path, FileStatus& status)
{
    // A path given as it is reads as Windows reads it, a device's name
    // included; only one too long for that takes the long form.
    std::wstring wide = WideFromUtf8(path);
    return ReadSettingFileAt(wide.size() < MAX_PATH ? wide : ExtendedLengthPath(wide), status);
}

FileStatus WalkUserInfoFiles(const std::string& InboxesDir, const std::vector<std::string>& names,
                             const std::vector<bool>& selected, const LineSink& sink,
                             const WalkCallbacks& callbacks, const WalkOptions& options)
{
    // Each user's path is built on this one, the folder's name taken as it
    // is, so that a name with a trailing dot or blank reads its own file.
    const std::wstring base = ExtendedLengthPath(WideFromUtf8(InboxesDir));
    // No folder under a vanished Inboxes can be read either: said once.
    DWORD attributes = ::GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return WindowsFailure(FileStatus::Failure::CannotOpen, ::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {FileStatus::Failure::CannotOpen, ENOTDIR};
    ReadSelectedUsers(
        InboxesDir, names, selected, WorkerPlan::ForJobs(options.jobs, IsRemote(InboxesDir)),
        [&](const std::string& folder) {
            UserRead read;
            read.what = folder + kPathSeparator + kUserInfoFileName;
            FileStatus status;
            read.value = ReadSettingFileAt(base + WideFromUtf8(read.what), status, options.stop);
            if (!IsAbsent(status) && status.failure != FileStatus::Failure::NotRegularFile)
                read.status = status;
            return read;
        },
        sink, callbacks, options.stop);
    return {};
}

// Windows' listing brings each entry's attributes with its name: the scan
// has nothing to share out among workers, so the folders are listed first,
// then read.
FileStatus WalkEveryUserInfoFile(const std::string& InboxesDir, const LineSink& sink,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    WalkCallbacks scanning = callbacks;
    scanning.workersRan = {};  // told once, of the reads
    std::vector<std::string> names;
    FileStatus scan = ListVisibleSubfolders(InboxesDir, names, scanning, options);
    if (scan.failure == FileStatus::Failure::CannotOpen || options.stop.stop_requested())
        return scan;
    FileStatus walk =
        WalkUserInfoFiles(InboxesDir, names, std::vector<bool>(names.size(), true), sink, callbacks, options);
    return scan.ok() ? walk : scan;
}

}  // namespace quorvel::os
