// Reading userinfo.txt files on Windows, through the wide API.
#include "setting_files.h"
#include "windows_text.h"

#include <windows.h>

namespace quorvel {
namespace {

// Reads the backup setting out of a userinfo.txt: opens the file, turns away what is not a disk
// file, and feeds the bytes in chunks to a BackupSettingReader, whose Finish gives the value. How
// it went comes back through the status argument. The class keeps only the directory string and
// builds a full path for each user folder.
constexpr DWORD kReadChunk = 64 * 1024;

using FileHandle = WindowsHandle<::CloseHandle>;

bool IsDirectory(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string ReadBackupSetting(const std::string& path, SettingFileStatus& status)
{
    std::wstring widePath = WideFromUtf8(path);
    FileHandle file(::CreateFileW(widePath.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        // Taken before IsDirectory runs, since its own API call can overwrite the thread's last
        // error.
        DWORD error = ::GetLastError();
        status = IsDirectory(widePath) ? SettingFileStatus{SettingFileStatus::Kind::NotRegularFile, 0}
                                       : SettingFileStatus{SettingFileStatus::Kind::CannotOpen,
                                                           ErrnoFromWindowsError(error)};
        return {};
    }
    // A pipe, a console or a device could block or never end.
    LARGE_INTEGER size {};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size)) {
        status = {SettingFileStatus::Kind::NotRegularFile, 0};
        return {};
    }
    status = {};
    BackupSettingReader reader;
    static thread_local char buffer[kReadChunk];
    // Counting down from the size at opening keeps a growing file from holding the loop. A file of
    // 70000 bytes takes reads of 65536 and 4464; an empty one takes none.
    for (LONGLONG remaining = size.QuadPart; remaining > 0;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, kReadChunk, &got, nullptr)) {
            status.error = ErrnoFromWindowsError(::GetLastError());
            break;
        }
        if (got == 0 || reader.Feed({buffer, got}))
            break;
        remaining -= got;
    }
    return reader.Finish();
}

UserInfoFiles::UserInfoFiles(const std::string& InboxesDir) : inboxesDir_(InboxesDir) {}

UserInfoFiles::~UserInfoFiles() = default;

std::string UserInfoFiles::ReadBackupSetting(const std::string& folder)
{
    // The qualifier reaches the free function, which this member's name would otherwise hide.
    return quorvel::ReadBackupSetting(UserInfoPath(inboxesDir_, folder));
}

}  // namespace quorvel
