#include "directory_listing.h"

#include "backup_gathering.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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
QCollator NameCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Runs job(0) to job(count - 1) side by side; a thread that cannot be had
// leaves its job to this one.
template <typename Job>
void SideBySide(std::size_t count, const Job& job)
{
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < count; ++part) {
        try {
            helpers.emplace_back(job, part);
        } catch (const std::system_error&) {
            job(part);
        }
    }
    job(0);
    for (std::thread& helper : helpers)
        helper.join();
}

#ifdef Q_OS_WIN
// Windows' sort keys weigh some characters otherwise than its collation
// (a leading dot, for one): there each pair compared is collated in full.
constexpr bool kKeysKeepTheOrder = false;
#else
constexpr bool kKeysKeepTheOrder = true;
#endif

// Below this a thread of its own costs more than it saves.
constexpr std::size_t kNamesAThread = 20'000;

}  // namespace

// Each name's collation key is made once and the keys compared, which costs
// a fraction of a full collation of each pair compared; only the names'
// places move. A large list is sorted side by side, with no part left to one
// thread: a sample of the names splits the order into as many ranges as
// there are threads, each thread keys its share of the names and sends each
// to its range, then sorts one range. Names equal in the locale's order keep
// the order of their characters, so that the order is one however split.
void SortInLocaleOrder(QStringList& names)
{
    using Place = std::uint32_t;
    const std::size_t count = static_cast<std::size_t>(names.size());
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::clamp<std::size_t>(count / kNamesAThread, 1, cores);
    const QStringList& shared = names;
    std::vector<std::optional<QCollatorSortKey>> keys(kKeysKeepTheOrder ? count : 0);
    // One collator is for one thread at a time.
    const auto inOrder = [&keys, &shared](const QCollator& collator) {
        return [&keys, &shared, &collator](Place a, Place b) {
            const int order = kKeysKeepTheOrder ? keys[a]->compare(*keys[b]) : collator.compare(shared[a], shared[b]);
            return order != 0 ? order < 0 : shared[a] < shared[b];
        };
    };
    // Qt's collator of the C locale compares letter case aside, yet keys a
    // name as it stands: there the key is of the name case-folded.
    const auto keyPlace = [&](const QCollator& collator, std::size_t at) {
        if (!kKeysKeepTheOrder || keys[at])  // the sample's keys are read by all, and made before
            return;
        const QString& name = shared[static_cast<qsizetype>(at)];
        keys[at].emplace(collator.sortKey(collator.locale().language() == QLocale::C ? name.toCaseFolded() : name));
    };

    constexpr std::size_t kSampledARange = 32;
    std::vector<Place> sample;
    const QCollator collator = NameCollator();
    for (std::size_t taken = 0; parts > 1 && taken < parts * kSampledARange; ++taken) {
        sample.push_back(static_cast<Place>(count * taken / (parts * kSampledARange)));
        keyPlace(collator, sample.back());
    }
    std::sort(sample.begin(), sample.end(), inOrder(collator));
    std::vector<Place> splitters;
    for (std::size_t range = 1; range < parts; ++range)
        splitters.push_back(sample[range * sample.size() / parts]);

    std::vector<std::vector<std::vector<Place>>> sent(parts, std::vector<std::vector<Place>>(parts));
    SideBySide(parts, [&](std::size_t part) {
        const QCollator own = NameCollator();
        for (std::size_t at = count * part / parts, last = count * (part + 1) / parts; at < last; ++at) {
            keyPlace(own, at);
            const auto range =
                std::upper_bound(splitters.begin(), splitters.end(), static_cast<Place>(at), inOrder(own));
            sent[part][static_cast<std::size_t>(range - splitters.begin())].push_back(static_cast<Place>(at));
        }
    });
    std::vector<std::vector<Place>> ranges(parts);
    SideBySide(parts, [&](std::size_t range) {
        for (std::vector<std::vector<Place>>& from : sent)
            ranges[range].insert(ranges[range].end(), from[range].begin(), from[range].end());
        const QCollator own = NameCollator();
        std::sort(ranges[range].begin(), ranges[range].end(), inOrder(own));
    });

    QStringList ordered;
    ordered.reserve(names.size());
    for (const std::vector<Place>& range : ranges)
        for (Place place : range)
            ordered.append(std::move(names[place]));
    names = std::move(ordered);
    SideBySide(parts, [&](std::size_t part) {  // a million keys take a while to free too
        for (std::size_t at = keys.size() * part / parts, last = keys.size() * (part + 1) / parts; at < last; ++at)
            keys[at].reset();
    });
}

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
        SortInLocaleOrder(listing.directories);
        SortInLocaleOrder(listing.files);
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

Qt::CaseSensitivity PathCase()
{
#ifdef _WIN32
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

bool IsUnder(const QString& path, const QString& dir)
{
    auto withSlash = [](const QString& p) { return p.endsWith('/') ? p : p + '/'; };
    return withSlash(path).startsWith(withSlash(dir), PathCase());
}
