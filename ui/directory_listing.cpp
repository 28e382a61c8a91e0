#include "directory_listing.h"

#include "folder_entries.h"
#include "loose_threads.h"
#include "native_names.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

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

using quorvel::browse::NativeChar;

// Names as a run of the reading: first as the system gives them, then on a
// thread of its own decoded, keyed and sorted.
struct Run {
    std::basic_string<NativeChar> native;  // each name ended by a zero
    std::vector<Keyed> entries;

    void Sort()
    {
        for (std::size_t at = 0; at < native.size(); at = native.find(NativeChar(0), at) + 1)
            entries.push_back({DecodedName(native.c_str() + at), std::nullopt});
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

// The names are decoded beside the reading.
quorvel::browse::FolderRead ReadEntries(const QString& dir, const StillWanted& stillWanted, LocaleOrder& directories,
                                        LocaleOrder& files)
{
    return quorvel::browse::ReadFolderEntries(NativePath(dir), stillWanted,
                                              [&](const NativeChar* name, bool isFolder) {
                                                  (isFolder ? directories : files).AddNative(name);
                                              });
}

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
    const quorvel::browse::FolderRead read = ReadEntries(dir, looking, directories, files);
    listing.exists = read != quorvel::browse::FolderRead::NotAFolder;
    listing.readable = read == quorvel::browse::FolderRead::Read;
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

QString TypedPath(const QString& typed, const QString& base)
{
    QString path = typed;
    while (path.endsWith(u'\n') || path.endsWith(u'\r'))
        path.chop(1);
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    if (path.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
#ifdef _WIN32
    const QString longUnc = QStringLiteral(R"(\\?\UNC\)"), longForm = QStringLiteral(R"(\\?\)");
    if (path.startsWith(longUnc, Qt::CaseInsensitive))
        path.replace(0, longUnc.size(), QStringLiteral(R"(\\)"));
    else if (path.startsWith(longForm) && path.size() > longForm.size() + 1 && path[longForm.size() + 1] == u':')
        path.remove(0, longForm.size());
#endif
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir(base).absoluteFilePath(QDir::fromNativeSeparators(path)));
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
