#include "directory_listing.h"

#include "backup_gathering.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

template <typename Char>
bool IsDotOrDotDot(const Char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

#ifdef _WIN32

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

std::wstring SearchPattern(std::wstring dir)
{
    if (dir.back() != L'\\')
        dir += L'\\';
    return dir + L'*';
}

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The call the Inboxes scan makes: no short names, and large batches from a share.
DirectoryListing ReadEntries(const QString& dir, const StillWanted& stillWanted)
{
    DirectoryListing listing;
    const std::wstring path = quorvel::ExtendedLengthPath(QDir::toNativeSeparators(dir).toStdWString());
    WIN32_FIND_DATAW entry{};
    const HANDLE found = ::FindFirstFileExW(SearchPattern(path).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        listing.exists = stillWanted() && IsDirectory(path);  // also a drive's root with no entry at all
        return listing;
    }
    std::unique_ptr<void, SearchCloser> search(found);
    listing.exists = true;
    do {
        if (IsDotOrDotDot(entry.cFileName))
            continue;
        const bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        (directory ? listing.directories : listing.files).append(QString::fromWCharArray(entry.cFileName));
    } while (stillWanted() && ::FindNextFileW(search.get(), &entry));
    return listing;
}

#else

struct StreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

bool IsDirectory(const char* path)
{
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The listing gives the type; only a link, or a file system that gives
// none, costs a call of its own.
bool NeedsItsOwnCall(const dirent& entry) { return entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK; }

bool IsDirectoryEntry(int directory, const dirent& entry)
{
    if (!NeedsItsOwnCall(entry))
        return entry.d_type == DT_DIR;
    struct stat status {};
    return ::fstatat(directory, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

DirectoryListing ReadEntries(const QString& dir, const StillWanted& stillWanted)
{
    DirectoryListing listing;
    const QByteArray path = QFile::encodeName(dir);
    const std::unique_ptr<DIR, StreamCloser> stream(::opendir(path.constData()));
    if (!stream) {
        listing.exists = stillWanted() && IsDirectory(path.constData());  // unreadable, yet there
        return listing;
    }
    listing.exists = true;
    const int directory = ::dirfd(stream.get());
    while (stillWanted()) {
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        if (IsDotOrDotDot(entry->d_name))
            continue;
        if (NeedsItsOwnCall(*entry) && !stillWanted())
            break;
        QStringList& kind = IsDirectoryEntry(directory, *entry) ? listing.directories : listing.files;
        kind.append(QFile::decodeName(entry->d_name));
    }
    return listing;
}

#endif

// In the order of the user's locale, as the desktop's own file lists sort.
// (Sort keys would be quicker, but do not keep that order everywhere.)
void SortNames(QStringList& names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), collator);
}

}  // namespace

// A listing no longer wanted makes no call of the file system after the
// one in flight: StillWanted is asked before each.
DirectoryListing ListDirectory(const QString& dir, const StillWanted& stillWanted)
{
    bool wanted = true;  // once let go, never asked again
    const StillWanted looking = [&] { return wanted = wanted && stillWanted(); };
    if (!looking())
        return {};
    DirectoryListing listing = ReadEntries(dir, looking);
    if (wanted) {
        SortNames(listing.directories);
        SortNames(listing.files);
    }
    return listing;
}

bool IsVolumeRoot(const QString& dir)
{
#ifdef _WIN32
    static const QRegularExpression kRoot(QStringLiteral("^(?:[A-Za-z]:|//[^/]+/[^/]+)/?$"));
    return kRoot.match(dir).hasMatch();
#else
    return dir == QStringLiteral("/");
#endif
}

