#include "directory_chooser.h"

#include "accessible_windows.h"
#include "background_walk.h"
#include "desktop_font.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <utility>
#include <vector>

// The names of one list with one icon and the same item flags for all: no
// file information is kept per entry, so that 100,000 entries stay light.
// A note may follow the names, greyed and in italics, that no one can pick.
class NameListModel : public QAbstractListModel {
public:
    NameListModel(QIcon icon, Qt::ItemFlags flags, QObject* parent)
        : QAbstractListModel(parent), icon_(std::move(icon)), flags_(flags)
    {
    }

    void setNames(QStringList names, QString note = {})
    {
        beginResetModel();
        names_ = std::move(names);
        note_ = std::move(note);
        endResetModel();
    }
    const QStringList& names() const { return names_; }
    bool isName(const QModelIndex& index) const { return index.isValid() && index.row() < names_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(names_.size()) + (note_.isEmpty() ? 0 : 1);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (!isName(index))
            return NoteData(role);
        if (role == Qt::DisplayRole)
            return names_[index.row()];
        if (role == Qt::DecorationRole)
            return icon_;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return isName(index) ? flags_ : Qt::NoItemFlags;
    }

private:
    QVariant NoteData(int role) const
    {
        if (role == Qt::DisplayRole)
            return note_;
        if (role == Qt::FontRole) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    }

    QIcon icon_;
    Qt::ItemFlags flags_;
    QStringList names_;
    QString note_;
};

namespace {

const QString kParentEntry = QStringLiteral("..");
const QString kReadingNote = QStringLiteral("正在讀取…");

// A path label that shows a path too long for it with "…" in the middle,
// keeping both the drive and the last folder in sight; text() stays whole.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

Qt::CaseSensitivity PathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString WithSlash(const QString& path) { return path.endsWith('/') ? path : path + '/'; }

// Whether `path` is `dir` or lies below it, both in Qt's separators.
bool IsUnder(const QString& path, const QString& dir)
{
    return WithSlash(path).startsWith(WithSlash(dir), PathCase());
}

QString DriveText(const QStorageInfo& volume)
{
    const QString root = QDir::toNativeSeparators(volume.rootPath());
    const QString name = volume.name();
    return name.isEmpty() ? root : QStringLiteral("%1  [%2]").arg(root, name);
}

struct Drive {
    QString root;  // Qt's separators
    QString text;
};

// The volumes a user may pick, in the order of their roots; each is asked
// for its size and name.
std::vector<Drive> PickableDrives()
{
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    if (std::none_of(volumes.begin(), volumes.end(),
                     [](const QStorageInfo& volume) { return volume.isRoot(); }))
        volumes.append(QStorageInfo::root());  // some containers do not list it
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath().compare(b.rootPath(), PathCase()) < 0;
    });
    std::vector<Drive> drives;
    for (const QStorageInfo& volume : volumes)
        if (IsPickableVolume(volume.rootPath(), volume.fileSystemType()))
            drives.push_back({volume.rootPath(), DriveText(volume)});
    return drives;
}

bool IsEnterKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

}  // namespace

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

DirectoryChooser::DirectoryChooser(const QString& start, QWidget* parent, DirectoryLister lister)
    : QDialog(parent),
      lister_(std::move(lister)),
      directories_(new NameListModel(style()->standardIcon(QStyle::SP_DirIcon),
                                     Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                         Qt::ItemNeverHasChildren,
                                     this)),
      // Greyed, and neither selectable nor openable: only for orientation.
      files_(new NameListModel(style()->standardIcon(QStyle::SP_FileIcon),
                               Qt::ItemNeverHasChildren, this)),
      pathLabel_(new PathLabel(this)),
      directoryList_(new QListView(this)),
      fileList_(new QListView(this)),
      driveList_(new QComboBox(this)),
      okButton_(new QPushButton(QStringLiteral("確定"), this)),
      cancelButton_(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("選擇 Inboxes 目錄"));
    setSizeGripEnabled(true);
    BuildLayout();
    ConnectKeys();
    FillDriveList();
    resize(ScaledToDesktopFont(QSize(420, 360)));
    openDirectory(start);
}

DirectoryChooser::~DirectoryChooser() = default;

void DirectoryChooser::BuildLayout()
{
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    for (QListView* list : {directoryList_, fileList_}) {
        list->setUniformItemSizes(true);  // no size asked of each of 100,000 rows
        list->setIconSize({iconSize, iconSize});
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    directoryList_->setModel(directories_);
    directoryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList_->setModel(files_);
    fileList_->setSelectionMode(QAbstractItemView::NoSelection);
    // A list's caption does not name it for a screen reader: the list must say it itself.
    directoryList_->setAccessibleName(QStringLiteral("資料夾"));
    directoryList_->setAccessibleDescription(QStringLiteral("按兩下或 Enter 開啟資料夾"));
    fileList_->setAccessibleName(QStringLiteral("檔案"));
    fileList_->setAccessibleDescription(QStringLiteral("目前目錄中的檔案，僅供參考，不能選取"));
    driveList_->view()->setAccessibleName(QStringLiteral("磁碟機"));  // the list it drops down
    DescribeAsNamesToRead(*fileList_);
    driveList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* directoriesCaption = new QLabel(QStringLiteral("資料夾(&D)："), this);
    directoriesCaption->setBuddy(directoryList_);
    auto* filesCaption = new QLabel(QStringLiteral("檔案(&F)："), this);
    filesCaption->setBuddy(fileList_);
    auto* drivesCaption = new QLabel(QStringLiteral("磁碟機(&V)："), this);
    drivesCaption->setBuddy(driveList_);
    auto* hint = new QLabel(
        QStringLiteral("按兩下或 Enter 開啟資料夾，Backspace 回上一層，Ctrl+Enter 確定"), this);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);

    auto* location = new QHBoxLayout;
    location->addWidget(new QLabel(QStringLiteral("位置："), this));
    location->addWidget(pathLabel_, 1);

    auto* drives = new QHBoxLayout;
    drives->addWidget(drivesCaption);
    drives->addWidget(driveList_, 1);

    // Enter in the directory list opens a folder, so no button is the
    // default: only a button that has the focus takes Enter.
    okButton_->setAutoDefault(false);
    cancelButton_->setAutoDefault(false);
    okButton_->setToolTip(QStringLiteral("Ctrl+Enter"));
    cancelButton_->setToolTip(QStringLiteral("Esc"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addLayout(location, 0, 0, 1, 2);
    grid->addWidget(directoriesCaption, 1, 0);
    grid->addWidget(filesCaption, 1, 1);
    grid->addWidget(directoryList_, 2, 0);
    grid->addWidget(fileList_, 2, 1);
    grid->addLayout(drives, 3, 0, 1, 2);
    grid->addWidget(hint, 4, 0, 1, 2);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);

    setTabOrder(directoryList_, fileList_);
    setTabOrder(fileList_, driveList_);
    setTabOrder(driveList_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    directoryList_->setFocus();
}

void DirectoryChooser::ConnectKeys()
{
    connect(directoryList_, &QListView::doubleClicked, this, &DirectoryChooser::OpenEntry);
    directoryList_->installEventFilter(this);
    // Window-wide, ahead of whatever widget has the focus.
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(Qt::CTRL | enter), this), &QShortcut::activated,
                okButton_, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_Backspace), this), &QShortcut::activated, this,
            &DirectoryChooser::OpenParent);
    connect(driveList_, &QComboBox::activated, this, &DirectoryChooser::OpenDrive);
}

// On a thread of its own: a volume on a share that stalls may not answer.
void DirectoryChooser::FillDriveList()
{
    drivesWalk_ = std::make_unique<BackgroundWalk<Drive>>(
        [](WalkFeed<Drive>& feed) {
            for (Drive& drive : PickableDrives())
                feed.Add(std::move(drive));
            return quorvel::FileStatus();
        },
        [this, icon = style()->standardIcon(QStyle::SP_DriveHDIcon)](std::vector<Drive>& drives) {
            for (const Drive& drive : drives)
                driveList_->addItem(icon, drive.text, drive.root);
            ShowDriveOfOpenDirectory();
        });
}

QString DirectoryChooser::directory() const { return QDir::toNativeSeparators(open_); }

void DirectoryChooser::openDirectory(const QString& dir)
{
    Open(dir, QString());
}

void DirectoryChooser::Open(const QString& dir, const QString& highlighted)
{
    open_ = QDir(QDir::fromNativeSeparators(dir)).absolutePath();
    highlighted_ = highlighted;
    parentEntryShown_ = HasParent();
    pathLabel_->setText(directory());
    pathLabel_->setToolTip(directory());
    ShowDriveOfOpenDirectory();
    ShowReading();
    StartListing();
}

// The top of the list, with "..", which answers at once; and the open
// directory can be chosen before it is listed: whether it exists is known
// only then.
void DirectoryChooser::ShowReading()
{
    directories_->setNames(parentEntryShown_ ? QStringList{kParentEntry} : QStringList{}, kReadingNote);
    files_->setNames({}, kReadingNote);
    okButton_->setEnabled(true);
    directoryList_->scrollToTop();
    if (parentEntryShown_)
        directoryList_->setCurrentIndex(directories_->index(0));
}

// The listing before is let go, however long it still takes; what it finds
// is dropped.
void DirectoryChooser::StartListing()
{
    reading_ = true;
    walk_ = std::make_unique<BackgroundWalk<DirectoryListing>>(
        [dir = open_, lister = lister_](WalkFeed<DirectoryListing>& feed) {
            feed.Add(lister(dir, [&feed] { return !feed.Cancelled(); }));
            return quorvel::FileStatus();
        },
        [this](std::vector<DirectoryListing>& batch) { ShowListing(std::move(batch.back())); });
}

void DirectoryChooser::ShowListing(DirectoryListing listing)
{
    reading_ = false;
    if (parentEntryShown_)
        listing.directories.prepend(kParentEntry);
    directories_->setNames(std::move(listing.directories));
    files_->setNames(std::move(listing.files));
    okButton_->setEnabled(listing.exists);  // only an existing directory
    Highlight(highlighted_);
}

bool DirectoryChooser::HasParent() const { return !IsVolumeRoot(open_); }

void DirectoryChooser::OpenEntry(const QModelIndex& index)
{
    if (!directories_->isName(index))
        return;
    if (parentEntryShown_ && index.row() == 0)
        OpenParent();
    else
        openDirectory(QDir(open_).filePath(directories_->names()[index.row()]));
}

// The folder just left stays highlighted, as in the desktop's file lists.
void DirectoryChooser::OpenParent()
{
    if (!HasParent())
        return;
    const QString left = QFileInfo(open_).fileName();
    Open(QDir::cleanPath(open_ + QStringLiteral("/..")), left);
}

void DirectoryChooser::OpenDrive(int row)
{
    openDirectory(driveList_->itemData(row).toString());
}

// The volume the open directory lies on: the deepest mount point above it.
void DirectoryChooser::ShowDriveOfOpenDirectory()
{
    int best = -1;
    qsizetype bestLength = -1;
    for (int row = 0; row < driveList_->count(); ++row) {
        const QString root = driveList_->itemData(row).toString();
        if (IsUnder(open_, root) && root.size() > bestLength) {
            best = row;
            bestLength = root.size();
        }
    }
    driveList_->setCurrentIndex(best);
}

// Highlights the folder of that name, else the first folder below "..".
// From the top, with "..", the list scrolls only as far as it must to show
// the folder highlighted: the one left by going up may lie far down. The
// view scrolls to its current row itself, and while hidden waits until it is
// shown: a list not yet of its size would scroll too far.
void DirectoryChooser::Highlight(const QString& name)
{
    const QStringList& names = directories_->names();
    const int firstFolder = parentEntryShown_ ? 1 : 0;
    qsizetype row = name.isEmpty() ? -1 : names.indexOf(name, firstFolder);
    if (row < 0)
        row = std::min<qsizetype>(firstFolder, names.size() - 1);
    if (row < 0)
        return;
    directoryList_->setCurrentIndex(directories_->index(static_cast<int>(row)));
}

// Plain Enter in the directory list opens the highlighted folder; it never
// confirms the choice.
bool DirectoryChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == directoryList_ && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsEnterKey(key) && !(key.modifiers() & Qt::ControlModifier)) {
            OpenEntry(directoryList_->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Enter presses the button that has the focus; elsewhere it does nothing.
void DirectoryChooser::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterKey(*event) && !(event->modifiers() & Qt::ControlModifier)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
