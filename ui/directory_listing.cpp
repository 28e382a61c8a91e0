#include "directory_listing.h"

#include "backup_gathering.h"
#include "loose_threads.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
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

std::size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Threads beside the caller, at most `most` at once: a job started while
// all are busy waits for the oldest, and one that gets no thread runs here.
class HelperThreads {
public:
    explicit HelperThreads(std::size_t most) : most_(most) {}
    ~HelperThreads() { JoinAll(); }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    template <typename Job>
    void Start(const Job& job)
    {
        if (!running_.empty() && running_.size() >= most_) {
            running_.front().join();
            running_.pop_front();
        }
        try {
            if (most_ > 0) {
                running_.emplace_back(job);
                return;
            }
        } catch (const std::system_error&) {
        }
        job();
    }

    void JoinAll()
    {
        for (std::thread& helper : running_)
            helper.join();
        running_.clear();
    }

private:
    std::size_t most_;
    std::deque<std::thread> running_;
};

#ifdef Q_OS_WIN
// Windows' sort keys weigh some characters otherwise than its collation
// (a leading dot, for one): there each pair compared is collated in full.
constexpr bool kKeysKeepTheOrder = false;
#else
constexpr bool kKeysKeepTheOrder = true;
#endif

// A name with its collation key, where keys keep the order.
struct Keyed {
    QString name;
    std::optional<QCollatorSortKey> key;
};

// Names equal in the locale's order keep the order of their characters, so
// that the order is one however the names are split.
bool InLocaleOrder(const QCollator& collator, const Keyed& a, const Keyed& b)
{
    const int order = kKeysKeepTheOrder ? a.key->compare(*b.key) : collator.compare(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
}

// Qt's collator of the C locale compares letter case aside, yet keys a
// name as it stands: there the key is of the name case-folded.
void MakeKey(const QCollator& collator, Keyed& entry)
{
    if (kKeysKeepTheOrder)
        entry.key.emplace(collator.sortKey(collator.locale().language() == QLocale::C ? entry.name.toCaseFolded()
                                                                                       : entry.name));
}

// A name as the system lists it.
#ifdef _WIN32
using NativeChar = wchar_t;
QString Decoded(const wchar_t* name) { return QString::fromWCharArray(name); }
#else
using NativeChar = char;
QString Decoded(const char* name) { return QFile::decodeName(name); }
#endif

// Names as a run of the reading: first as the system gives them, then on a
// thread of its own decoded, keyed and sorted.
struct Run {
    std::basic_string<NativeChar> native;  // each name ended by a zero
    std::vector<Keyed> entries;

    void Sort()
    {
        for (std::size_t at = 0; at < native.size(); at = native.find(NativeChar(0), at) + 1)
            entries.push_back({Decoded(native.c_str() + at), std::nullopt});
        native = {};
        const QCollator collator = NameCollator();
        for (Keyed& entry : entries)
            MakeKey(collator, entry);
        std::sort(entries.begin(), entries.end(),
                  [&collator](const Keyed& a, const Keyed& b) { return InLocaleOrder(collator, a, b); });
        if (kKeysKeepTheOrder)
            KeyAgainInOrder(collator);
    }
    std::size_t Size() const { return entries.size(); }

private:
    // Keys made anew in the run's order lie in memory in that order, which
    // the merge then reads at the pace of memory rather than of its latency.
    void KeyAgainInOrder(const QCollator& collator)
    {
        std::vector<Keyed> again;
        again.reserve(entries.size());
        for (Keyed& entry : entries) {
            again.push_back({std::move(entry.name), std::nullopt});
            MakeKey(collator, again.back());
        }
        entries.swap(again);
    }
};

// Below this a thread of its own costs more than it saves.
constexpr std::size_t kNamesAThread = 20'000;
// Small enough that the last run, sorted once the reading is done, takes
// little; large enough that few runs are left to merge.
constexpr std::size_t kNamesARun = 16'384;

using Cut = std::vector<std::size_t>;  // where each run's part of a range begins

// Splits the merged order into `parts` ranges by a regular sample of each
// run: each range's share of a run is found by a binary search, and no
// range holds much more than twice its share.
std::vector<Cut> CutIntoRanges(const std::vector<std::unique_ptr<Run>>& runs, std::size_t parts)
{
    const QCollator collator = NameCollator();
    const auto before = [&collator](const Keyed* a, const Keyed* b) { return InLocaleOrder(collator, *a, *b); };
    std::vector<const Keyed*> sample;
    for (const std::unique_ptr<Run>& run : runs)
        for (std::size_t taken = 1; taken <= parts; ++taken)
            sample.push_back(&run->entries[run->Size() * taken / (parts + 1)]);
    std::sort(sample.begin(), sample.end(), before);
    std::vector<Cut> cuts(parts + 1, Cut(runs.size(), 0));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::vector<Keyed>& entries = runs[r]->entries;
        for (std::size_t range = 1; range < parts; ++range) {
            const Keyed& splitter = *sample[range * sample.size() / parts];
            const auto end = std::upper_bound(entries.begin(), entries.end(), splitter,
                                              [&collator](const Keyed& a, const Keyed& b) {
                                                  return InLocaleOrder(collator, a, b);
                                              });
            cuts[range][r] = static_cast<std::size_t>(end - entries.begin());
        }
        cuts[parts][r] = entries.size();
    }
    return cuts;
}

// One range's share of every run, merged by a heap of the runs' heads: all
// but the next name of the run taken are compared while still in the cache.
std::vector<Keyed*> MergeRange(const std::vector<std::unique_ptr<Run>>& runs, const Cut& from, const Cut& to)
{
    struct Head {
        Keyed* next;
        Keyed* end;
    };
    std::vector<Head> heads;
    std::size_t count = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (from[r] < to[r])
            heads.push_back({&runs[r]->entries[from[r]], runs[r]->entries.data() + to[r]});
        count += to[r] - from[r];
    }
    const QCollator collator = NameCollator();
    const auto after = [&collator](const Head& a, const Head& b) { return InLocaleOrder(collator, *b.next, *a.next); };
    std::make_heap(heads.begin(), heads.end(), after);
    std::vector<Keyed*> merged;
    merged.reserve(count);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), after);
        Head& taken = heads.back();
        merged.push_back(taken.next++);
        if (taken.next == taken.end)
            heads.pop_back();
        else
            std::push_heap(heads.begin(), heads.end(), after);
    }
    return merged;
}

// The names of one kind in the order of the user's locale. Each name's
// collation key is made in its run and the keys compared, which costs a
// fraction of a full collation of each pair compared. The names are sorted
// in runs while the reading goes on, each run on a thread beside it; at the
// end the runs are merged side by side, a range of the order a thread.
class LocaleOrder {
public:
    LocaleOrder() : helpers_(Cores() - 1) {}

    void Add(QString name)
    {
        Filling().entries.push_back({std::move(name), std::nullopt});
        if (filling_->Size() == kNamesARun)
            StartRun();
    }
    // A name as the system gives it, decoded with the rest of its run.
    void AddNative(const NativeChar* name)
    {
        Filling().native.append(name, std::char_traits<NativeChar>::length(name) + 1);
        if (++nativeNames_ == kNamesARun)
            StartRun();
    }

    QStringList Finish()
    {
        if (filling_)
            StartRun();
        helpers_.JoinAll();
        QStringList names = Merged();
        FreeElsewhere(std::move(runs_));
        return names;
    }

private:
    // A million keys take long to free: a thread of its own frees them, so
    // that the names are handed on without waiting.
    static void FreeElsewhere(std::vector<std::unique_ptr<Run>> runs)
    {
        if (runs.size() < 2)
            return;
        try {
            LooseThreads::OfTheProcess().Start([runs = std::move(runs)]() mutable { runs.clear(); });
        } catch (const std::system_error&) {  // no thread to spare: freed here
        }
    }

    Run& Filling()
    {
        if (!filling_)
            filling_ = std::make_unique<Run>();
        return *filling_;
    }

    void StartRun()
    {
        Run* run = filling_.get();
        runs_.push_back(std::move(filling_));
        nativeNames_ = 0;
        helpers_.Start([run] { run->Sort(); });
    }

    std::size_t Count() const
    {
        std::size_t count = 0;
        for (const std::unique_ptr<Run>& run : runs_)
            count += run->Size();
        return count;
    }
    std::size_t Parts() const { return std::clamp<std::size_t>(Count() / kNamesAThread, 1, Cores()); }

    QStringList Merged()
    {
        const std::size_t parts = Parts();
        const std::vector<Cut> cuts = CutIntoRanges(runs_, parts);
        QStringList names(static_cast<qsizetype>(Count()));
        QString* const out = names.data();
        SideBySide(parts, [&](std::size_t range) {
            std::size_t at = 0;
            for (std::size_t r = 0; r < runs_.size(); ++r)
                at += cuts[range][r];
            for (Keyed* entry : MergeRange(runs_, cuts[range], cuts[range + 1]))
                out[at++] = std::move(entry->name);
        });
        return names;
    }

    std::vector<std::unique_ptr<Run>> runs_;
    std::unique_ptr<Run> filling_;
    std::size_t nativeNames_ = 0;
    HelperThreads helpers_;  // last, so that it joins its threads before the runs go
};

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

// The call the Inboxes scan makes: no short names, and large batches from a
// share. Whether the directory exists.
bool ReadEntries(const QString& dir, const StillWanted& stillWanted, LocaleOrder& directories, LocaleOrder& files)
{
    const std::wstring path = quorvel::ExtendedLengthPath(QDir::toNativeSeparators(dir).toStdWString());
    WIN32_FIND_DATAW entry{};
    const HANDLE found = ::FindFirstFileExW(SearchPattern(path).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE)
        return stillWanted() && IsDirectory(path);  // also a drive's root with no entry at all
    std::unique_ptr<void, SearchCloser> search(found);
    do {
        if (IsDotOrDotDot(entry.cFileName))
            continue;
        const bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        (directory ? directories : files).AddNative(entry.cFileName);
    } while (stillWanted() && ::FindNextFileW(search.get(), &entry));
    return true;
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

// Whether the directory exists. The names are decoded beside the reading.
bool ReadEntries(const QString& dir, const StillWanted& stillWanted, LocaleOrder& directories, LocaleOrder& files)
{
    const QByteArray path = QFile::encodeName(dir);
    const std::unique_ptr<DIR, StreamCloser> stream(::opendir(path.constData()));
    if (!stream)
        return stillWanted() && IsDirectory(path.constData());  // unreadable, yet there
    const int directory = ::dirfd(stream.get());
    while (stillWanted()) {
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        if (IsDotOrDotDot(entry->d_name))
            continue;
        if (NeedsItsOwnCall(*entry) && !stillWanted())
            break;
        (IsDirectoryEntry(directory, *entry) ? directories : files).AddNative(entry->d_name);
    }
    return true;
}

#endif

}  // namespace

void SortInLocaleOrder(QStringList& names)
{
    LocaleOrder order;
    for (QString& name : names)
        order.Add(std::move(name));
    names = order.Finish();
}

// A listing no longer wanted makes no call of the file system after the
// one in flight: StillWanted is asked before each.
DirectoryListing ListDirectory(const QString& dir, const StillWanted& stillWanted)
{
    bool wanted = true;  // once let go, never asked again
    const StillWanted looking = [&] { return wanted = wanted && stillWanted(); };
    if (!looking())
        return {};
    LocaleOrder directories, files;
    DirectoryListing listing;
    listing.exists = ReadEntries(dir, looking, directories, files);
    if (wanted) {
        listing.directories = directories.Finish();
        listing.files = files.Finish();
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
