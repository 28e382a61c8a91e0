// delay_fs: a read-only pass-through file system (FUSE) that mirrors a
// directory and makes every call that reaches it wait a fixed time first, so
// that the benchmarks see the tool on a slow network share.
//   delay_fs [--delay-us N] [--parallel-lookups] [--pid-file FILE]
//            [--calls-file FILE] SOURCE MOUNTPOINT [FUSE options]
// Names come in the source's own readdir order with their d_type, and
// extended attributes (user.DOSATTRIB) pass through. The kernel keeps no
// attributes, entries or file data between calls, so every run pays again
// (-o attr_timeout=1,entry_timeout=1 keeps them a second, as the SMB
// client's actimeo=1 does). --calls-file counts the calls answered (and the
// closes among them), so that a benchmark can set a walk against the
// share's own floor.
//
// Lookups. The kernel looks up a name in a FUSE directory one at a time per
// directory unless the file system says it takes parallel directory
// operations, and libfuse 3.14 drops that flag from its answer to the
// kernel's INIT: the first lookups of 2,000 names in one directory then
// queue, 100 ms each, where a network share would send them side by side.
//   --parallel-lookups  (-o parallel_lookups) adds the flag to the INIT
//                       answer: lookups and readdirs in one directory then
//                       run side by side, each still paying the delay, as on
//                       a share. Without it lookups queue per directory.
//
// Stalling the share, as a network that stops answering:
//   kill -USR1 PID  stalls: every call, the ones already waiting out their
//                   delay included, waits until released;
//   kill -USR2 PID  releases them; repeats of either change nothing.
// PID is the daemon's: --pid-file FILE writes it (decimal, a newline) before
// delay_fs returns, and the file goes when the daemon ends. A stall holds
// from the moment the daemon's control thread reads the signal, a moment
// after kill(2) returns; a call already past its wait runs on. Stalled calls
// are released for good when the mount is detached (umount -l, fusermount3
// -uz), aborted (umount -f) or the daemon told to end (SIGTERM, SIGINT,
// SIGHUP), so that no unmount waits on them; a plain unmount fails with
// EBUSY while a reader is inside, stalled or not.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 14)

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The network between the share and its readers: open, or stalled until
// released; closed for good (open and never stalled again) once the mount
// is going, so that no call outlives it.
class Network {
public:
    void Stall() { SetStalled(true); }
    void Release() { SetStalled(false); }

    void Close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        stalled_ = false;
        released_.notify_all();
    }

    bool Stalled() const { return stalled_.load(std::memory_order_acquire); }

    void WaitWhileStalled()
    {
        if (!Stalled())
            return;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !Stalled(); });
    }

private:
    void SetStalled(bool stalled)
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled && !closed_;
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<bool> stalled_{false};
    bool closed_ = false;
};

struct Share {
    std::string root;  // absolute: the daemon leaves its working directory
    int rootFd = -1;
    std::chrono::microseconds delay{1000};
    bool parallelLookups = false;
    Network network;
    // The calls answered so far, and of them the closes of what was open
    // (flush, release), in the calls file where one was asked for.
    std::atomic<std::uint64_t>* calls = nullptr;
    std::atomic<std::uint64_t>* closes = nullptr;
};

Share& TheShare() { return *static_cast<Share*>(fuse_get_context()->private_data); }

// The time a request takes to cross the network and come back, and however
// long the network is stalled after that.
void PayRoundTrip()
{
    Share& share = TheShare();
    if (share.calls)
        share.calls->fetch_add(1, std::memory_order_relaxed);
    if (share.delay.count() > 0)
        std::this_thread::sleep_for(share.delay);
    share.network.WaitWhileStalled();
}

// A close pays as any call, and is counted apart: a reader that stops still
// gives back what it has open.
void PayClosingRoundTrip()
{
    if (std::atomic<std::uint64_t>* closes = TheShare().closes)
        closes->fetch_add(1, std::memory_order_relaxed);
    PayRoundTrip();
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
    PayClosingRoundTrip();
    return 0;
}

int Release(const char*, fuse_file_info* file)
{
    PayClosingRoundTrip();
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
    PayClosingRoundTrip();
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
    // Said here for a libfuse that passes it on; for 3.14 the INIT answer
    // is amended on its way out (WriteToKernel).
    if (!TheShare().parallelLookups)
        connection->want &= ~FUSE_CAP_PARALLEL_DIROPS;
    else if (connection->capable & FUSE_CAP_PARALLEL_DIROPS)
        connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    else
        std::fputs("delay_fs: this kernel takes no parallel lookups; they queue per directory\n", stderr);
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

// The device's traffic, read and written as libfuse would, with the INIT
// answer amended to take parallel directory operations.
constexpr std::uint64_t kNoRequest = ~std::uint64_t{0};
std::atomic<std::uint64_t> initRequest{kNoRequest};

ssize_t ReadFromKernel(int fd, void* buffer, std::size_t size, void*)
{
    ssize_t got = ::read(fd, buffer, size);
    const auto* header = static_cast<const fuse_in_header*>(buffer);
    if (got >= static_cast<ssize_t>(sizeof *header) && header->opcode == FUSE_INIT)
        initRequest = header->unique;
    return got;
}

ssize_t WriteToKernel(int fd, iovec* parts, int count, void*)
{
    const auto* header = static_cast<const fuse_out_header*>(parts[0].iov_base);
    constexpr std::size_t kFlagsAt = offsetof(fuse_init_out, flags);
    if (count == 2 && header->error == 0 && header->unique == initRequest
        && parts[1].iov_len >= kFlagsAt + sizeof(std::uint32_t)) {
        // In place: the answer is libfuse's, sent once and then dropped.
        auto* flagsAt = static_cast<char*>(parts[1].iov_base) + kFlagsAt;
        std::uint32_t flags = 0;
        std::memcpy(&flags, flagsAt, sizeof flags);
        flags |= FUSE_PARALLEL_DIROPS;
        std::memcpy(flagsAt, &flags, sizeof flags);
    }
    return ::writev(fd, parts, count);
}

// Mount points in /proc/self/mountinfo write space, tab, newline and
// backslash as \ooo.
std::string UnescapeMountField(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The id of the top mount at `point`, or -1.
long MountIdAt(const std::string& point)
{
    std::ifstream table("/proc/self/mountinfo");
    long found = -1;
    long id = 0;
    std::string parent, device, root, mountPoint, rest;
    while (table >> id >> parent >> device >> root >> mountPoint && std::getline(table, rest)) {
        if (UnescapeMountField(mountPoint) == point)
            found = id;  // later lines lie over earlier ones
    }
    return found;
}

bool MountListed(long wanted)
{
    std::ifstream table("/proc/self/mountinfo");
    long id = 0;
    std::string rest;
    while (table >> id && std::getline(table, rest)) {
        if (id == wanted)
            return true;
    }
    return false;
}

// Takes the stall signals, and opens the network for good once the mount
// is detached or the session ends, whichever comes first.
class StallControl {
public:
    StallControl(Network& network, fuse_session* session, long mountId)
        : network_(network), session_(session), mountId_(mountId)
    {
        sigset_t stallSignals = StallSignals();
        signals_ = ::signalfd(-1, &stallSignals, SFD_CLOEXEC);
        mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
    }

    ~StallControl()
    {
        for (int fd : {signals_, mounts_, stop_})
            if (fd >= 0)
                ::close(fd);
    }

    bool Ready() const { return signals_ >= 0 && mounts_ >= 0 && stop_ >= 0; }

    // Blocked in every thread, so that only the signalfd takes them.
    static sigset_t StallSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        sigaddset(&set, SIGUSR2);
        return set;
    }

    // With every signal blocked in it, so that FUSE's exit signals reach a
    // thread whose wait they end.
    void Start()
    {
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        thread_ = std::thread([this] { Run(); });
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void Stop()
    {
        network_.Close();
        std::uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) != sizeof one)
            std::perror("delay_fs: stopping the stall control");
        thread_.join();
    }

private:
    // How often, during a stall, the control looks whether the session ended.
    static constexpr int kSessionCheckMs = 50;

    void Run()
    {
        pollfd watched[] = {{signals_, POLLIN, 0}, {mounts_, POLLPRI, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            int timeout = network_.Stalled() ? kSessionCheckMs : -1;
            if (::poll(watched, 3, timeout) < 0 && errno != EINTR) {
                std::perror("delay_fs: stall control");
                network_.Close();  // no stall without a control to end it
                return;
            }
            if (watched[2].revents)
                return;
            if (watched[0].revents & POLLIN)
                TakeSignal();
            if (watched[1].revents && !MountListed(mountId_)) {
                network_.Close();
                watched[1].fd = -1;  // gone: nothing more to watch
            }
            if (fuse_session_exited(session_))
                network_.Close();
        }
    }

    void TakeSignal()
    {
        signalfd_siginfo signal {};
        if (::read(signals_, &signal, sizeof signal) != sizeof signal)
            return;
        if (signal.ssi_signo == SIGUSR1)
            network_.Stall();
        else if (signal.ssi_signo == SIGUSR2)
            network_.Release();
    }

    Network& network_;
    fuse_session* session_;
    long mountId_;
    int signals_ = -1;
    int mounts_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

// Leaves the launching process waiting until the daemon reports Ready, so
// that the mount, the pid file and the stall signals are in place when
// delay_fs returns; it exits 1 if the daemon fails first. Returns the end of
// the pipe the daemon reports on, or -1.
int Detach()
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        ::_exit(::read(ready[0], &byte, 1) == 1 ? 0 : 1);
    }
    ::close(ready[0]);
    ::setsid();
    return ready[1];
}

// The daemon's standard streams go to /dev/null, as fuse_daemonize's do.
void ReportReady(int readyFd)
{
    int null = ::open("/dev/null", O_RDWR);
    for (int stream : {0, 1, 2})
        ::dup2(null, stream);
    if (null > 2)
        ::close(null);
    char byte = 1;
    if (::write(readyFd, &byte, 1) != 1)
        ::_exit(1);
    ::close(readyFd);
}

std::string Absolute(const char* path)
{
    if (path[0] == '/')
        return path;
    char* here = ::getcwd(nullptr, 0);
    std::string absolute = std::string(here ? here : ".") + "/" + path;
    std::free(here);
    return absolute;
}

bool WritePidFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool written = std::fprintf(file, "%ld\n", static_cast<long>(::getpid())) > 0;
    return std::fclose(file) == 0 && written;
}

// The calls file: four native 64-bit numbers, the delay in microseconds,
// the most calls answered at once, the calls answered so far and the closes
// among them, the last two kept up to date in place, so that a benchmark can
// tell the share's own floor for what it asked: calls x delay / most at once.
struct CallsFile {
    std::uint64_t delayUs, mostAtOnce;
    std::atomic<std::uint64_t> calls, closes;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared with another process");

bool MapCallsFile(const std::string& path, const fuse_cmdline_opts& opts, Share& share)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    void* mapped = ::ftruncate(fd, sizeof(CallsFile)) == 0
                       ? ::mmap(nullptr, sizeof(CallsFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    auto* file = new (mapped) CallsFile{static_cast<std::uint64_t>(share.delay.count()),
                                        opts.singlethread ? 1u : opts.max_threads, {0}, {0}};
    share.calls = &file->calls;
    share.closes = &file->closes;
    return true;
}

struct Arguments {
    unsigned delayUs = 1000;
    int parallelLookups = 0;
    char* pidFile = nullptr;
    char* callsFile = nullptr;
    char* source = nullptr;
    int help = 0;
};

enum { kKeyHelp };

const fuse_opt kOptions[] = {
    {"--delay-us %u", offsetof(Arguments, delayUs), 0},
    {"delay_us=%u", offsetof(Arguments, delayUs), 0},
    {"--parallel-lookups", offsetof(Arguments, parallelLookups), 1},
    {"parallel_lookups", offsetof(Arguments, parallelLookups), 1},
    {"--pid-file %s", offsetof(Arguments, pidFile), 0},
    {"--calls-file %s", offsetof(Arguments, callsFile), 0},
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
    "Usage: delay_fs [--delay-us N] [--parallel-lookups] [--pid-file FILE]\n"
    "                [--calls-file FILE] SOURCE MOUNTPOINT [FUSE options]\n"
    "Mirrors SOURCE read-only at MOUNTPOINT and delays every call by N\n"
    "microseconds (default 1000), as a network share would.\n"
    "\n"
    "  --delay-us N, -o delay_us=N   the delay of each call\n"
    "  --parallel-lookups, -o parallel_lookups\n"
    "                                lookups in one directory side by side, as\n"
    "                                on a share (else they queue per directory)\n"
    "  --pid-file FILE               the daemon's pid, for the signals below\n"
    "  --calls-file FILE             four native 64-bit numbers: the delay in\n"
    "                                microseconds, the most calls answered at\n"
    "                                once, the calls answered so far and the\n"
    "                                closes among them (kept up to date)\n"
    "\n"
    "kill -USR1 PID stalls every call until kill -USR2 PID releases them;\n"
    "unmounting releases them too.\n"
    "\n"
    "Defaults: -o ro,attr_timeout=0,entry_timeout=0,negative_timeout=0,max_threads=64\n"
    "(later -o options override them). Unmount with fusermount3 -u MOUNTPOINT.\n"
    "\n";

void PrintHelp(fuse_args* args)
{
    std::fputs(kUsage, stdout);
    std::puts("FUSE options:");
    fuse_cmdline_help();
    fuse_lib_help(args);
}

int OpenSource(const char* source, Share& share)
{
    char* root = ::realpath(source, nullptr);
    share.rootFd = root ? ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (share.rootFd < 0) {
        std::fprintf(stderr, "delay_fs: cannot open %s: %s\n", source, std::strerror(errno));
        return -1;
    }
    share.root = root;
    std::free(root);
    return 0;
}

int Loop(fuse* mounted, const fuse_cmdline_opts& opts)
{
    if (opts.singlethread)
        return fuse_loop(mounted);
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_clone_fd(config, static_cast<unsigned>(opts.clone_fd));
    if (opts.max_idle_threads != UINT_MAX)  // unset: the setter would refuse it, and say so
        fuse_loop_cfg_set_idle_threads(config, opts.max_idle_threads);
    fuse_loop_cfg_set_max_threads(config, opts.max_threads);
    int status = fuse_loop_mt(mounted, config);
    fuse_loop_cfg_destroy(config);
    return status;
}

// From the mount to its unmounting: the daemon's part.
int Serve(fuse* mounted, const fuse_cmdline_opts& opts, Share& share, const std::string& pidFile,
          const std::string& callsFile)
{
    fuse_session* session = fuse_get_session(mounted);
    const fuse_custom_io amendingIo {WriteToKernel, ReadFromKernel, nullptr, nullptr};
    if (share.parallelLookups && fuse_session_custom_io(session, &amendingIo, fuse_session_fd(session)) != 0)
        return 1;
    const long mountId = MountIdAt(opts.mountpoint);
    if (mountId < 0) {
        std::fprintf(stderr, "delay_fs: cannot find %s in /proc/self/mountinfo\n", opts.mountpoint);
        return 1;
    }
    int readyFd = opts.foreground ? -1 : Detach();
    if (!opts.foreground && readyFd < 0) {
        std::perror("delay_fs: cannot start the daemon");
        return 1;
    }
    StallControl control(share.network, session, mountId);
    if (!control.Ready()) {
        std::perror("delay_fs: cannot set up the stall control");
        return 1;
    }
    if (!pidFile.empty() && !WritePidFile(pidFile)) {
        std::fprintf(stderr, "delay_fs: cannot write %s: %s\n", pidFile.c_str(), std::strerror(errno));
        return 1;
    }
    if (!callsFile.empty() && !MapCallsFile(callsFile, opts, share)) {
        std::fprintf(stderr, "delay_fs: cannot write %s: %s\n", callsFile.c_str(), std::strerror(errno));
        return 1;
    }
    if (fuse_set_signal_handlers(session) != 0)
        return 1;
    control.Start();
    (void)::chdir("/");  // so that the daemon keeps no directory busy
    if (readyFd >= 0)
        ReportReady(readyFd);
    int status = Loop(mounted, opts);
    control.Stop();
    fuse_remove_signal_handlers(session);
    if (!pidFile.empty())
        ::unlink(pidFile.c_str());
    return status != 0 ? 1 : 0;
}

int Run(fuse_args& args, const Arguments& arguments)
{
    const fuse_operations ops = Operations();
    fuse_cmdline_opts opts {};
    if (fuse_parse_cmdline(&args, &opts) != 0)
        return 2;
    if (opts.show_version) {
        std::printf("FUSE library version %s\n", fuse_pkgversion());
        fuse_lowlevel_version();
        return 0;
    }
    if (!opts.mountpoint) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Share share;
    share.delay = std::chrono::microseconds(arguments.delayUs);
    share.parallelLookups = arguments.parallelLookups != 0;
    const std::string pidFile = arguments.pidFile ? Absolute(arguments.pidFile) : std::string();
    const std::string callsFile = arguments.callsFile ? Absolute(arguments.callsFile) : std::string();
    int status = 1;
    fuse* mounted = OpenSource(arguments.source, share) == 0 ? fuse_new(&args, &ops, sizeof ops, &share) : nullptr;
    if (mounted && fuse_mount(mounted, opts.mountpoint) == 0) {
        status = Serve(mounted, opts, share, pidFile, callsFile);
        fuse_unmount(mounted);
    }
    if (mounted)
        fuse_destroy(mounted);
    std::free(opts.mountpoint);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    Arguments arguments;
    if (fuse_opt_parse(&args, &arguments, kOptions, TakeArgument) != 0)
        return 2;
    if (arguments.help) {
        PrintHelp(&args);
        return 0;
    }
    if (!arguments.source) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Caching off, so that repeated runs pay again; threads enough that
    // parallel readers wait in parallel.
    fuse_opt_insert_arg(&args, 1, "-oro,attr_timeout=0,entry_timeout=0,negative_timeout=0,max_threads=64");
    // Otherwise every sleep runs 50 µs over; the loop's threads inherit this.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // Before any thread starts, so that every thread blocks them.
    sigset_t stallSignals = StallControl::StallSignals();
    ::pthread_sigmask(SIG_BLOCK, &stallSignals, nullptr);
    int status = Run(args, arguments);
    fuse_opt_free_args(&args);
    std::free(arguments.source);
    std::free(arguments.pidFile);
    std::free(arguments.callsFile);
    return status;
}
