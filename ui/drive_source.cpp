#include "drive_source.h"

#include "directory_listing.h"
#include "loose_threads.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStorageInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

void SortPaths(QStringList& paths)
{
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b, PathCase()) < 0; });
}

// The kernel writes a blank, a tab, a newline and a backslash of a mount
// point as three octal digits after a backslash.
QByteArray UnescapedMountPoint(const QByteArray& field)
{
    QByteArray path;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

#ifndef Q_OS_WIN
DriveKind KindOfFileSystem(const QByteArray& type)
{
    static const QList<QByteArray> kNetwork = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "9p", "afs", "ceph",
                                               "fuse.sshfs", "fuse.rclone", "davfs", "fuse.davfs2"};
    if (kNetwork.contains(type))
        return DriveKind::Network;
    if (type == "iso9660" || type == "udf")
        return DriveKind::Optical;
    return DriveKind::Fixed;
}
#endif

class Machine : public DriveSource {
public:
    QStringList MountPoints() const override
    {
#ifdef Q_OS_WIN
        QStringList roots;
        const DWORD letters = ::GetLogicalDrives();  // the letters only: no drive is asked
        for (int letter = 0; letter < 26; ++letter)
            if (letters & (1u << letter))
                roots << QStringLiteral("%1:/").arg(QChar(u'A' + letter));
        return roots;
#else
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return {QStringLiteral("/")};
        return PickableMountPoints(table.readAll());
#endif
    }

    VolumeDetails Details(const QString& root) const override
    {
#ifdef Q_OS_WIN
        // An empty drive answers "not ready" instead of asking for a disk.
        DWORD previous = 0;
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
        const QStorageInfo volume(root);
        const UINT type = ::GetDriveTypeW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(root).utf16()));
        ::SetThreadErrorMode(previous, nullptr);
        const DriveKind kind = type == DRIVE_REMOTE  ? DriveKind::Network
                               : type == DRIVE_CDROM ? DriveKind::Optical
                                                     : DriveKind::Fixed;
#else
        const QStorageInfo volume(root);
        const DriveKind kind = KindOfFileSystem(volume.fileSystemType());
#endif
        const bool ready = volume.isValid() && volume.isReady();
        return {ready ? volume.name() : QString(), kind, ready};
    }
};

}  // namespace

std::shared_ptr<const DriveSource> MachineDrives()
{
    static const auto machine = std::make_shared<const Machine>();
    return machine;
}

bool IsPickableVolume(const QString& rootPath, const QByteArray& fileSystemType)
{
#ifdef Q_OS_WIN
    Q_UNUSED(rootPath);
    Q_UNUSED(fileSystemType);
    return true;  // the drives
#else
    if (rootPath == QStringLiteral("/"))
        return true;
    // The kernel's views of itself, and squashfs: the read-only images of
    // snaps and AppImages, dozens of them on some desktops.
    static const QList<QByteArray> kPseudoTypes = {
        "autofs",  "binfmt_misc", "bpf",     "cgroup",  "cgroup2",    "configfs",
        "debugfs", "devpts",      "devtmpfs", "efivarfs", "fusectl",  "hugetlbfs",
        "mqueue",  "nsfs",        "proc",    "pstore",  "rpc_pipefs", "securityfs",
        "selinuxfs", "squashfs",  "sysfs",   "tracefs"};
    if (kPseudoTypes.contains(fileSystemType))
        return false;
    for (const char* system : {"/proc", "/sys", "/dev", "/run"})
        if (IsUnder(rootPath, QString::fromLatin1(system)))
            return IsUnder(rootPath, QStringLiteral("/run/media"));
    return true;
#endif
}

// Each line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
QStringList PickableMountPoints(const QByteArray& mountInfo)
{
    QStringList roots{QStringLiteral("/")};  // some containers do not list it
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-", 6);
        if (fields.size() < 6 || separator < 0 || separator + 1 >= fields.size())
            continue;
        const QString root = QFile::decodeName(UnescapedMountPoint(fields[4]));
        if (IsPickableVolume(root, fields[separator + 1]) && !roots.contains(root))
            roots << root;
    }
    SortPaths(roots);
    return roots;
}

struct VolumeQuestions::State {
    struct Waiter {
        QObject* receiver;
        Answer answer;
    };

    explicit State(std::shared_ptr<const DriveSource> source) : source(std::move(source)) {}

    const std::shared_ptr<const DriveSource> source;
    mutable std::mutex mutex;
    std::map<QString, std::vector<Waiter>> pending;  // by the volume's root
};

VolumeQuestions::VolumeQuestions(std::shared_ptr<const DriveSource> source)
    : state_(std::make_shared<State>(std::move(source)))
{
}

VolumeQuestions VolumeQuestions::OfTheMachine()
{
    static const VolumeQuestions machine(MachineDrives());
    return machine;
}

std::shared_ptr<const DriveSource> VolumeQuestions::Source() const { return state_->source; }

void VolumeQuestions::Ask(const QString& root, QObject* receiver, Answer answer)
{
    {
        std::lock_guard lock(state_->mutex);
        auto [question, isNew] = state_->pending.try_emplace(root);
        question->second.push_back({receiver, std::move(answer)});
        if (!isNew)
            return;  // its answer comes to this one too
    }
    try {
        LooseThreads::OfTheProcess().Start([state = state_, root] { AskOnItsOwn(state, root); });
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->mutex);  // no thread to spare: the drive stays by its mount point
        state_->pending.erase(root);
    }
}

// A thread a volume: one that stalls keeps only its own.
void VolumeQuestions::AskOnItsOwn(std::shared_ptr<State> state, QString root)
{
    const VolumeDetails details = state->source->Details(root);
    std::lock_guard lock(state->mutex);
    const auto question = state->pending.find(root);
    for (State::Waiter& waiter : question->second)
        QMetaObject::invokeMethod(
            waiter.receiver, [answer = std::move(waiter.answer), details] { answer(details); },
            Qt::QueuedConnection);
    state->pending.erase(question);
}

void VolumeQuestions::Forget(const QObject* receiver)
{
    std::lock_guard lock(state_->mutex);
    for (auto& [root, waiters] : state_->pending)
        std::erase_if(waiters, [receiver](const State::Waiter& waiter) { return waiter.receiver == receiver; });
}

int VolumeQuestions::Pending() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->pending.size());
}
