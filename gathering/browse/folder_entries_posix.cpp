/*
 * Reads one folder through a directory stream and hands each entry to the sink while the stream is
 * open, asking between steps whether the reading is still wanted. The type that comes with the
 * listing is used where it settles the matter, so most plain entries need no further call.
 */
#include "folder_entries.h"

#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace quorvel::browse {
namespace {

bool IsDotOrDotDot(const char* name)
{
    // Each test runs only if the one before it held, so nothing past the ending zero is read;
    // "..." fails at name[2] and is kept.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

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
    // With flags 0 the call follows links, so a dangling one fails here and counts as a file.
    return ::fstatat(directory, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

FolderRead ReadFolderEntries(const NativeString& dir, const StillWanted& stillWanted, const EntrySink& sink)
{
    const std::unique_ptr<DIR, StreamCloser> stream(::opendir(dir.c_str()));
    if (!stream)
        return stillWanted() && IsDirectory(dir.c_str()) ? FolderRead::Unreadable : FolderRead::NotAFolder;
    // The descriptor still belongs to the stream, which closes it; closing it here too would close
    // it twice.
    const int directory = ::dirfd(stream.get());
    while (stillWanted()) {
        const dirent* entry = ::readdir(stream.get());
        // Null means the end or an error alike; both end the reading as Read.
        if (!entry)
            break;
        if (IsDotOrDotDot(entry->d_name))
            continue;
        // Looking up this entry is a further call that may stall, so the question is put again; on
        // a no, the entry is dropped untold.
        if (NeedsItsOwnCall(*entry) && !stillWanted())
            break;
        sink(entry->d_name, IsDirectoryEntry(directory, *entry));
    }
    return FolderRead::Read;
}

}  // namespace quorvel::browse
