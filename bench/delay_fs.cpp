// delay_fs: a read-only pass-through file system (FUSE) that mirrors a
// directory and makes every call that reaches it wait a fixed time first, so
// that the benchmarks see the tool on a slow network share.
//   delay_fs [--delay-us N] SOURCE MOUNTPOINT [FUSE options]
// Names come in the source's own readdir order with their d_type, and
// extended attributes (user.DOSATTRIB) pass through. The kernel keeps no
// attributes, entries or file data between calls, so every run pays again.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Share {
    std::string root;  // absolute: the daemon leaves its working directory
    int rootFd = -1;
    std::chrono::microseconds delay{1000};
};

Share& TheShare() { return *static_cast<Share*>(fuse_get_context()->private_data); }

// The time a request takes to cross the network and come back.
void PayRoundTrip()
{
    if (TheShare().delay.count() > 0)
        std::this_thread::sleep_for(TheShare().delay);
}

// FUSE paths begin with "/"; the calls resolve them under the source's fd.
const char* Relative(const char* path) { return path[1] != '\0' ? path + 1 : "."; }

// The xattr calls have no *at form.
std::string InSource(const char* path) { return TheShare().root + path; }

int ErrnoUnless(bool ok) { return ok ? 0 : -errno; }

int GetAttr(const char* path, struct stat* info, fuse_file_info*)
{
    PayRoundTrip();
    return ErrnoUnless(::fstatat(TheShare().rootFd, Relative(path), info, AT_SYMLINK_NOFOLLOW) == 0);
}

int ReadLink(const char* path, char* target, std::size_t size)
{
    PayRoundTrip();
    ssize_t length = ::readlinkat(TheShare().rootFd, Relative(path), target, size - 1);
    if (length < 0)
        return -errno;
    target[length] = '\0';
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    PayRoundTrip();
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    int fd = ::openat(TheShare().rootFd, Relative(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* file)
{
    PayRoundTrip();
    ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

// A close waits for this one, as it waits for a share's close.
int Flush(const char*, fuse_file_info*)
{
    PayRoundTrip();
    return 0;
}

int Release(const char*, fuse_file_info* file)
{
    PayRoundTrip();
    ::close(static_cast<int>(file->fh));
    return 0;
}

int StatFs(const char* path, struct statvfs* info)
{
    PayRoundTrip();
    return ErrnoUnless(::statvfs(InSource(path).c_str(), info) == 0);
}

int GetXattr(const char* path, const char* name, char* value, std::size_t size)
{
    PayRoundTrip();
    ssize_t length = ::lgetxattr(InSource(path).c_str(), name, value, size);
    return length < 0 ? -errno : static_cast<int>(length);
}

int ListXattr(const char* path, char* names, std::size_t size)
{
    PayRoundTrip();
    ssize_t length = ::llistxattr(InSource(path).c_str(), names, size);
    return length < 0 ? -errno : static_cast<int>(length);
}

int Access(const char* path, int mode)
{
    PayRoundTrip();
    return ErrnoUnless(::faccessat(TheShare().rootFd, Relative(path), mode, 0) == 0);
}

// An open directory, with the entry that did not fit the kernel's last
// buffer and the position after the last entry it took.
struct DirectoryHandle {
    DIR* stream;
    dirent* pending = nullptr;
    off_t offset = 0;
};

DirectoryHandle& Directory(fuse_file_info* file) { return *reinterpret_cast<DirectoryHandle*>(file->fh); }

int OpenDir(const char* path, fuse_file_info* file)
{
    PayRoundTrip();
    int fd = ::openat(TheShare().rootFd, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!stream) {
        int error = errno;
        if (fd >= 0)
            ::close(fd);
        return -error;
    }
    file->fh = reinterpret_cast<std::uintptr_t>(new DirectoryHandle{stream});
    return 0;
}

// Hands the entries on in the source's order, each with the source's
// position after it, so that every buffer the kernel asks for is a call.
int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* file,
            fuse_readdir_flags)
{
    PayRoundTrip();
    DirectoryHandle& dir = Directory(file);
    if (offset != dir.offset) {
        ::seekdir(dir.stream, offset);
        dir.pending = nullptr;
        dir.offset = offset;
    }
    for (;;) {
        if (!dir.pending) {
            errno = 0;
            dir.pending = ::readdir(dir.stream);
            if (!dir.pending)
                return -errno;  // 0 at the end
        }
        struct stat info {};
        info.st_ino = dir.pending->d_ino;
        info.st_mode = DTTOIF(dir.pending->d_type);  // what becomes the reader's d_type
        off_t next = ::telldir(dir.stream);
        if (fill(buffer, dir.pending->d_name, &info, next, fuse_fill_dir_flags{}) != 0)
            return 0;  // the buffer is full: this entry opens the next one
        dir.pending = nullptr;
        dir.offset = next;
    }
}

int ReleaseDir(const char*, fuse_file_info* file)
{
    PayRoundTrip();
    DirectoryHandle* dir = &Directory(file);
    ::closedir(dir->stream);
    delete dir;
    return 0;
}

void* Init(fuse_conn_info* connection, fuse_config* config)
{
    config->use_ino = 1;  // the source's inode numbers, in stat and readdir
    config->kernel_cache = 0;  // file data read again at each open
    config->auto_cache = 0;
    // Plain readdir, so that the kernel looks each name up as a reader uses it.
    connection->want &= ~FUSE_CAP_READDIRPLUS;
    // Lookups in one directory at the same time, as on a share. libfuse 3.14
    // never passes this on, and the kernel then makes the first lookup of
    // each name in a directory wait for the one before.
    if (connection->capable & FUSE_CAP_PARALLEL_DIROPS)
        connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    // Reads go to the daemon as background requests, 12 at most by default:
    // let parallel readers have as many in flight as they ask for.
    connection->max_background = 256;
    connection->congestion_threshold = 192;
    return fuse_get_context()->private_data;
}

fuse_operations Operations()
{
    fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.open = Open;
    ops.read = Read;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.init = Init;
    ops.access = Access;
    return ops;
}

struct Arguments {
    unsigned delayUs = 1000;
    char* source = nullptr;
    int help = 0;
};

enum { kKeyHelp };

const fuse_opt kOptions[] = {
    {"--delay-us %u", offsetof(Arguments, delayUs), 0},
    {"delay_us=%u", offsetof(Arguments, delayUs), 0},
    FUSE_OPT_KEY("-h", kKeyHelp),
    FUSE_OPT_KEY("--help", kKeyHelp),
    FUSE_OPT_END,
};

// Takes the first operand as SOURCE and leaves the rest to FUSE.
int TakeArgument(void* data, const char* arg, int key, fuse_args*)
{
    auto& arguments = *static_cast<Arguments*>(data);
    if (key == FUSE_OPT_KEY_NONOPT && !arguments.source) {
        arguments.source = ::strdup(arg);
        return 0;
    }
    if (key == kKeyHelp)
        arguments.help = 1;
    return 1;
}

constexpr const char* kUsage =
    "Usage: delay_fs [--delay-us N] SOURCE MOUNTPOINT [FUSE options]\n"
    "Mirrors SOURCE read-only at MOUNTPOINT and delays every call by N\n"
    "microseconds (default 1000), as a network share would.\n"
    "\n"
    "  --delay-us N, -o delay_us=N   the delay of each call\n"
    "\n"
    "Defaults: -o ro,attr_timeout=0,entry_timeout=0,negative_timeout=0,max_threads=64\n"
    "(later -o options override them). Unmount with fusermount3 -u MOUNTPOINT.\n"
    "\n";

}  // namespace

int main(int argc, char** argv)
{
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    Arguments arguments;
    if (fuse_opt_parse(&args, &arguments, kOptions, TakeArgument) != 0)
        return 2;
    const fuse_operations ops = Operations();
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        args.argv[0][0] = '\0';  // FUSE prints its options without a usage line of its own
        return fuse_main(args.argc, args.argv, &ops, nullptr);
    }
    if (!arguments.source) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Share share;
    share.delay = std::chrono::microseconds(arguments.delayUs);
    char* root = ::realpath(arguments.source, nullptr);
    share.rootFd = root ? ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (share.rootFd < 0) {
        std::fprintf(stderr, "delay_fs: cannot open %s: %s\n", arguments.source, std::strerror(errno));
        return 1;
    }
    share.root = root;
    std::free(root);
    // Caching off, so that repeated runs pay again; threads enough that
    // parallel readers wait in parallel.
    fuse_opt_insert_arg(&args, 1, "-oro,attr_timeout=0,entry_timeout=0,negative_timeout=0,max_threads=64");
    // Otherwise every sleep runs 50 µs over; the loop's threads inherit this.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    int status = fuse_main(args.argc, args.argv, &ops, &share);
    fuse_opt_free_args(&args);
    std::free(arguments.source);
    return status;
}
