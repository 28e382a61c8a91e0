// fault_fs: a FUSE mirror of a directory that fails the calls the tests
// name, as a failing disk or share would; read-only unless a rule fails a
// write's close.
//   fault_fs [--rule RULE]... SOURCE MOUNTPOINT
// Each RULE is CALL:PATH:ERROR[:AFTER], PATH as seen from the mount's root
// ("/" for the root itself), ERROR an errno name (EIO, EINTR, ENOENT ...):
//   readdir:DIR:ERROR:N     the listing gives its first N entries, then fails
//   read:FILE:ERROR:K       reads give the first K bytes, then fail
//   read:FILE:end:K         reads give the first K bytes, then end (return 0)
//   readcalls:FILE:ERROR:N  the first N reads of each opening fail, the
//                           later ones read
//   getattr:PATH:ERROR      looking the entry up fails
//   getxattr:PATH:ERROR     reading its extended attributes fails
//   flush:FILE:ERROR        FILE may be created and written, and every close
//                           of it fails, as NFS, SMB and FUSE tell of a
//                           write lost on the way only then
// A listing gives its entries in name order, so that a rule's N is known in
// advance. Every read reaches the daemon as the program made it (direct I/O,
// no page cache) and nothing is kept by the kernel between calls.
// Runs in the foreground, on one thread, until unmounted.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 14)

#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

enum class Call { ReadDir, Read, ReadCalls, GetAttr, GetXattr, Flush };

struct Rule {
    Call call;
    std::string path;
    int error = 0;  // 0 for a read that ends
    off_t after = 0;
};

struct Mirror {
    std::string source;
    std::vector<Rule> rules;
};

Mirror& TheMirror() { return *static_cast<Mirror*>(fuse_get_context()->private_data); }

const Rule* RuleFor(Call call, const char* path)
{
    for (const Rule& rule : TheMirror().rules)
        if (rule.call == call && rule.path == path)
            return &rule;
    return nullptr;
}

std::string SourcePath(const char* path) { return TheMirror().source + path; }

int GetAttr(const char* path, struct stat* info, fuse_file_info*)
{
    if (const Rule* rule = RuleFor(Call::GetAttr, path))
        return -rule->error;
    return ::lstat(SourcePath(path).c_str(), info) == 0 ? 0 : -errno;
}

int GetXattr(const char* path, const char* name, char* value, std::size_t size)
{
    if (const Rule* rule = RuleFor(Call::GetXattr, path))
        return -rule->error;
    ssize_t got = ::lgetxattr(SourcePath(path).c_str(), name, value, size);
    return got >= 0 ? static_cast<int>(got) : -errno;
}

struct OpenFile {
    int fd;
    off_t reads = 0;  // made of this opening so far
};

OpenFile& Opened(fuse_file_info* file) { return *reinterpret_cast<OpenFile*>(file->fh); }

int KeepOpened(int fd, fuse_file_info* file)
{
    if (fd < 0)
        return -errno;
    file->fh = reinterpret_cast<std::uint64_t>(new OpenFile{fd});
    file->direct_io = 1;  // each read and write of the program comes here as it was made
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    return KeepOpened(::open(SourcePath(path).c_str(), (file->flags & O_ACCMODE) | O_CLOEXEC), file);
}

int Create(const char* path, mode_t mode, fuse_file_info* file)
{
    return KeepOpened(::open(SourcePath(path).c_str(), (file->flags & O_ACCMODE) | O_CREAT | O_CLOEXEC, mode), file);
}

int Read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* file)
{
    OpenFile& opened = Opened(file);
    if (const Rule* rule = RuleFor(Call::ReadCalls, path); rule && opened.reads++ < rule->after)
        return -rule->error;
    const Rule* rule = RuleFor(Call::Read, path);
    if (rule && offset >= rule->after)
        return -rule->error;
    if (rule)
        size = std::min<std::size_t>(size, static_cast<std::size_t>(rule->after - offset));
    ssize_t got = ::pread(opened.fd, buffer, size, offset);
    return got >= 0 ? static_cast<int>(got) : -errno;
}

int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* file)
{
    ssize_t put = ::pwrite(Opened(file).fd, buffer, size, offset);
    return put >= 0 ? static_cast<int>(put) : -errno;
}

// Called at each close of a descriptor, before its release.
int Flush(const char* path, fuse_file_info*)
{
    const Rule* rule = RuleFor(Call::Flush, path);
    return rule ? -rule->error : 0;
}

int Release(const char*, fuse_file_info* file)
{
    ::close(Opened(file).fd);
    delete &Opened(file);
    return 0;
}

struct Entry {
    std::string name;
    mode_t type;
};

using Listing = std::vector<Entry>;

int OpenDir(const char* path, fuse_file_info* file)
{
    DIR* dir = ::opendir(SourcePath(path).c_str());
    if (!dir)
        return -errno;
    auto* listing = new Listing;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            listing->push_back({entry->d_name, static_cast<mode_t>(DTTOIF(entry->d_type))});
    ::closedir(dir);
    std::sort(listing->begin(), listing->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    file->fh = reinterpret_cast<std::uint64_t>(listing);
    return 0;
}

// Each entry's offset is its place in the listing plus one, so that the
// kernel asks again from where an answer ended, and a rule fails the first
// call that would pass its N-th entry.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* file,
            fuse_readdir_flags)
{
    const Listing& listing = *reinterpret_cast<const Listing*>(file->fh);
    const Rule* rule = RuleFor(Call::ReadDir, path);
    for (off_t at = offset;; ++at) {
        if (rule && at >= rule->after)
            return at == offset ? -rule->error : 0;
        if (at >= static_cast<off_t>(listing.size()))
            return 0;
        struct stat info {};
        info.st_mode = listing[static_cast<std::size_t>(at)].type;
        if (fill(buffer, listing[static_cast<std::size_t>(at)].name.c_str(), &info, at + 1,
                 fuse_fill_dir_flags{}) != 0)
            return 0;
    }
}

int ReleaseDir(const char*, fuse_file_info* file)
{
    delete reinterpret_cast<Listing*>(file->fh);
    return 0;
}

int StatFs(const char*, struct statvfs* info)
{
    return ::statvfs(TheMirror().source.c_str(), info) == 0 ? 0 : -errno;
}

void* Init(fuse_conn_info* connection, fuse_config* config)
{
    // Entries come from listings without their attributes, so that every
    // lookup reaches getattr and its rules.
    connection->want &= ~FUSE_CAP_READDIRPLUS;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

fuse_operations Operations()
{
    fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.getxattr = GetXattr;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.release = Release;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.statfs = StatFs;
    ops.init = Init;
    return ops;
}

std::optional<int> ErrorNamed(std::string_view name)
{
    if (name == "end")
        return 0;
    for (int error = 1; error < 134; ++error)
        if (const char* known = ::strerrorname_np(error); known && name == known)
            return error;
    return std::nullopt;
}

std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            return fields;
        start = colon + 1;
    }
}

std::optional<Rule> ParseRule(const std::string& text)
{
    static constexpr std::pair<std::string_view, Call> kCalls[] = {
        {"readdir", Call::ReadDir},
        {"read", Call::Read},
        {"readcalls", Call::ReadCalls},
        {"getattr", Call::GetAttr},
        {"getxattr", Call::GetXattr},
        {"flush", Call::Flush}};
    std::vector<std::string> fields = Fields(text);
    if (fields.size() < 3 || fields.size() > 4 || fields[1].empty() || fields[1][0] != '/')
        return std::nullopt;
    const auto* call = std::find_if(std::begin(kCalls), std::end(kCalls),
                                    [&](const auto& known) { return known.first == fields[0]; });
    if (call == std::end(kCalls))
        return std::nullopt;
    std::optional<int> error = ErrorNamed(fields[2]);
    bool counted = call->second == Call::ReadDir || call->second == Call::Read || call->second == Call::ReadCalls;
    if (!error || (*error == 0 && call->second != Call::Read) || fields.size() != (counted ? 4u : 3u))
        return std::nullopt;
    Rule rule{call->second, fields[1], *error, 0};
    if (counted) {
        char* end = nullptr;
        rule.after = std::strtoll(fields[3].c_str(), &end, 10);
        if (fields[3].empty() || *end != '\0' || rule.after < 0)
            return std::nullopt;
    }
    return rule;
}

int Usage()
{
    std::fprintf(stderr, "Usage: fault_fs [--rule CALL:PATH:ERROR[:AFTER]]... SOURCE MOUNTPOINT\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    Mirror mirror;
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rule") != 0) {
            places.push_back(argv[i]);
            continue;
        }
        std::optional<Rule> rule = i + 1 < argc ? ParseRule(argv[++i]) : std::nullopt;
        if (!rule) {
            std::fprintf(stderr, "fault_fs: not a rule: '%s'\n", argv[i]);
            return Usage();
        }
        mirror.rules.push_back(*rule);
    }
    if (places.size() != 2)
        return Usage();
    char source[PATH_MAX];
    if (!::realpath(places[0].c_str(), source)) {
        std::perror(("fault_fs: " + places[0]).c_str());
        return 1;
    }
    mirror.source = std::strcmp(source, "/") == 0 ? "" : source;
    bool written = std::any_of(mirror.rules.begin(), mirror.rules.end(),
                               [](const Rule& rule) { return rule.call == Call::Flush; });
    std::string options = written ? "default_permissions" : "ro,default_permissions";
    if (::geteuid() == 0)
        options += ",allow_other";  // tests may read it as another account
    std::vector<char*> args = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"),
                               const_cast<char*>("-o"), options.data(), places[1].data()};
    const fuse_operations ops = Operations();
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, &mirror);
}
