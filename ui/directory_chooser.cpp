#include "directory_chooser.h"

#include "accessible_windows.h"
#include "background_walk.h"
#include "desktop_font.h"
#include "loose_threads.h"
#include "shown_names.h"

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
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <optional>
#include <system_error>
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

    ~NameListModel() override { FreeElsewhere(std::move(names_)); }

    void setNames(QStringList names, QString note = {})
    {
        beginResetModel();
        std::swap(names_, names);
        note_ = std::move(note);
        endResetModel();
        FreeElsewhere(std::move(names));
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
            return ShownText(names_[index.row()]);
        if (role == Qt::DecorationRole)
            return icon_;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return isName(index) ? flags_ : Qt::NoItemFlags;
    }

private:
    // A list of many names takes long to free: a thread of its own frees it,
    // so that leaving a large folder or closing the chooser holds nothing.
    static void FreeElsewhere(QStringList names)
    {
        constexpr qsizetype kManyNames = 20'000;
        if (names.size() < kManyNames)
            return;
        try {
            LooseThreads::OfTheProcess().Start([names = std::move(names)]() mutable { names = QStringList(); });
        } catch (const std::system_error&) {  // no thread to spare: freed here
        }
    }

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

// The folders, whose highlight the chooser places as it opens a directory.
// Typing then searches from the top, the placed folder among the names
// searched, rather than from the folder after it: a folder's name typed is
// that folder, whichever folder was placed.
class FolderList : public QListView {
public:
    using QListView::QListView;

    void Place(const QModelIndex& index)
    {
        setCurrentIndex(index);
        placed_ = index;
    }

    void keyboardSearch(const QString& search) override
    {
        const QPersistentModelIndex placed = std::exchange(placed_, QPersistentModelIndex());
        if (placed.isValid() && currentIndex() == placed)
            selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        QListView::keyboardSearch(search);
        if (!currentIndex().isValid())  // nothing of that name: the highlight stays
            setCurrentIndex(placed);
    }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        if (current != placed_)
            placed_ = QPersistentModelIndex();
        QListView::currentChanged(current, previous);
    }

private:
    QPersistentModelIndex placed_;
};

// The greyed files, in which no row can be highlighted: the keys that would
// move a highlight scroll the list instead, and the list shows by a frame
// that it has the focus.
class FileList : public QListView {
public:
    using QListView::QListView;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const std::optional<QAbstractSlider::SliderAction> scroll = ScrollFor(event->key());
        if (!scroll) {
            QListView::keyPressEvent(event);
            return;
        }
        verticalScrollBar()->triggerAction(*scroll);
        event->accept();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QListView::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(viewport());
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = viewport()->rect().adjusted(1, 1, -1, -1);
        frame.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }

private:
    // Ctrl+End and Ctrl+Home as End and Home.
    static std::optional<QAbstractSlider::SliderAction> ScrollFor(int key)
    {
        switch (key) {
        case Qt::Key_Up:
            return QAbstractSlider::SliderSingleStepSub;
        case Qt::Key_Down:
            return QAbstractSlider::SliderSingleStepAdd;
        case Qt::Key_PageUp:
            return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_PageDown:
            return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Home:
            return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End:
            return QAbstractSlider::SliderToMaximum;
        default:
            return std::nullopt;
        }
    }
};

namespace {

const QString kParentEntry = QStringLiteral("..");
const QString kReadingNote = QStringLiteral("正在讀取…");
const QString kNotADirectory = QStringLiteral("不是資料夾：%1");
const QString kCannotBeRead = QStringLiteral("無法讀取：%1");

QString DriveText(const QString& root, const QString& label)
{
    const QString shown = QDir::toNativeSeparators(root);
    return label.isEmpty() ? shown : QStringLiteral("%1  [%2]").arg(shown, label);
}

QStyle::StandardPixmap DriveIcon(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Network:
        return QStyle::SP_DriveNetIcon;
    case DriveKind::Optical:
        return QStyle::SP_DriveCDIcon;
    case DriveKind::Fixed:
        break;
    }
    return QStyle::SP_DriveHDIcon;
}

bool IsEnterKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

}  // namespace

DirectoryChooser::DirectoryChooser(const QString& start, QWidget* parent, DirectoryLister lister,
                                   VolumeQuestions drives, WalkThreads walks)
    : QDialog(parent),
      lister_(std::move(lister)),
      drives_(std::move(drives)),
      walks_(std::move(walks)),
      directories_(new NameListModel(style()->standardIcon(QStyle::SP_DirIcon),
                                     Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                         Qt::ItemNeverHasChildren,
                                     this)),
      // Greyed, and neither selectable nor openable: only for orientation.
      files_(new NameListModel(style()->standardIcon(QStyle::SP_FileIcon),
                               Qt::ItemNeverHasChildren, this)),
      pathField_(new QLineEdit(this)),
      pathNote_(new QLabel(this)),
      directoryList_(new FolderList(this)),
      fileList_(new FileList(this)),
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
    startMayBeGone_ = true;
}

DirectoryChooser::~DirectoryChooser() { drives_.Forget(&driveAnswers_); }

QListView* DirectoryChooser::directoryList() const { return directoryList_; }
QListView* DirectoryChooser::fileList() const { return fileList_; }

void DirectoryChooser::BuildLayout()
{
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    for (QListView* list : {directoryList(), fileList()}) {
        list->setUniformItemSizes(true);  // no size asked of each of 100,000 rows
        // A million rows laid out a hundred thousand an event-loop turn.
        list->setLayoutMode(QListView::Batched);
        list->setBatchSize(100'000);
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
    pathField_->setAccessibleName(QStringLiteral("位置"));
    pathField_->setAccessibleDescription(QStringLiteral("目前目錄；輸入或貼上路徑後按 Enter 開啟"));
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

    auto* pathCaption = new QLabel(QStringLiteral("位置(&L)："), this);
    pathCaption->setBuddy(pathField_);
    auto* location = new QHBoxLayout;
    location->addWidget(pathCaption);
    location->addWidget(pathField_, 1);
    pathNote_->setWordWrap(true);
    pathNote_->hide();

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
    grid->addWidget(pathNote_, 1, 0, 1, 2);
    grid->addWidget(directoriesCaption, 2, 0);
    grid->addWidget(filesCaption, 2, 1);
    grid->addWidget(directoryList_, 3, 0);
    grid->addWidget(fileList_, 3, 1);
    grid->addLayout(drives, 4, 0, 1, 2);
    grid->addWidget(hint, 5, 0, 1, 2);
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(3, 1);

    setTabOrder(pathField_, directoryList_);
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
    connect(pathField_, &QLineEdit::returnPressed, this, &DirectoryChooser::OpenTyped);
    // A screen reader takes a drop-down's value from the item selected in
    // the list it drops down, which Qt selects only as the list shows.
    connect(driveList_, &QComboBox::currentIndexChanged, this, [this](int row) {
        driveList_->view()->setCurrentIndex(driveList_->model()->index(row, driveList_->modelColumn()));
    });
}

// The mount table on a thread of its own, as every read of a file; then
// each volume on its own, so that one that stalls holds back no other.
void DirectoryChooser::FillDriveList()
{
    drivesWalk_ = std::make_unique<BackgroundWalk<QString>>(
        [source = drives_.Source()](WalkFeed<QString>& feed) {
            for (QString& root : source->MountPoints())
                feed.Add(std::move(root));
            return quorvel::FileStatus();
        },
        [this](std::vector<QString>& roots) {
            for (const QString& root : roots)
                AddDrive(root);
            ShowDriveOfOpenDirectory();
        },
        walks_);
}

void DirectoryChooser::AddDrive(const QString& root)
{
    driveList_->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), DriveText(root, {}), root);
    drives_.Ask(root, &driveAnswers_,
                [this, root](const VolumeDetails& details) { ShowDetails(root, details); });
}

// A volume not ready stays in the list, greyed: it can be opened all the same.
void DirectoryChooser::ShowDetails(const QString& root, const VolumeDetails& details)
{
    const int row = driveList_->findData(root);
    if (row < 0)
        return;
    driveList_->setItemText(row, DriveText(root, details.label));
    driveList_->setItemIcon(row, style()->standardIcon(DriveIcon(details.kind)));
    if (!details.ready)
        driveList_->setItemData(row, palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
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
    startMayBeGone_ = false;
    beforeTyped_.reset();
    parentEntryShown_ = HasParent();
    ShowPath();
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
        directoryList_->Place(directories_->index(0));
}

// The listing before is let go, however long it still takes; what it finds
// is dropped. ".." goes ahead of the folders on the listing's thread: a
// million names make room for it there, not on the GUI thread.
void DirectoryChooser::StartListing()
{
    reading_ = true;
    walk_ = std::make_unique<BackgroundWalk<DirectoryListing>>(
        [dir = open_, lister = lister_, withParent = parentEntryShown_](WalkFeed<DirectoryListing>& feed) {
            DirectoryListing listing = lister(dir, [&feed] { return !feed.Cancelled(); });
            if (withParent)
                listing.directories.prepend(kParentEntry);
            feed.Add(std::move(listing));
            return quorvel::FileStatus();
        },
        [this](std::vector<DirectoryListing>& batch) { ShowListing(std::move(batch.back())); }, walks_);
}

void DirectoryChooser::ShowListing(DirectoryListing listing)
{
    // A directory chosen before that has since gone: the current one instead,
    // opened after this hand-over of the listing, which opening another ends.
    if (std::exchange(startMayBeGone_, false) && !listing.exists) {
        QMetaObject::invokeMethod(
            this, [this, gone = open_] {
                if (open_ == gone)
                    openDirectory(QDir::currentPath());
            },
            Qt::QueuedConnection);
        return;
    }
    if (beforeTyped_ && (!listing.exists || !listing.readable)) {
        ReturnFromTyped(listing.exists ? kCannotBeRead : kNotADirectory);
        return;
    }
    beforeTyped_.reset();
    reading_ = false;
    directories_->setNames(std::move(listing.directories));
    files_->setNames(std::move(listing.files));
    okButton_->setEnabled(listing.exists);  // only an existing directory
    Highlight(highlighted_);
}

bool DirectoryChooser::HasParent() const { return !IsVolumeRoot(open_); }

// The path as the lists show names; the tooltip shows it whole.
void DirectoryChooser::ShowPath()
{
    const QString shown = ShownText(directory());
    pathField_->setText(shown);
    pathField_->setToolTip(shown);
    pathNote_->clear();
    pathNote_->hide();
}

// A path typed or pasted opens as a folder opened in the list does, yet
// only a directory that can be read stays open: any other is said, and the
// directory before it opens again. Until its listing tells, it cannot be
// chosen. The path shown, left as it is, opens nothing.
void DirectoryChooser::OpenTyped()
{
    const QString typed = pathField_->text();
    if (typed == ShownText(directory()))
        return;
    const QString dir = TypedPath(typed, open_);
    if (dir.isEmpty())
        return;
    const QModelIndex current = directoryList_->currentIndex();
    const bool onAFolder = directories_->isName(current) && !(parentEntryShown_ && current.row() == 0);
    Before before{open_, onAFolder ? directories_->names()[current.row()] : QString()};
    Open(dir, QString());
    beforeTyped_ = std::move(before);
    okButton_->setEnabled(false);
}

// Opened after this hand-over of the listing, which opening another ends.
void DirectoryChooser::ReturnFromTyped(const QString& note)
{
    QMetaObject::invokeMethod(
        this, [this, typed = open_, before = *beforeTyped_, note] {
            if (open_ != typed)
                return;
            Open(before.dir, before.highlighted);
            pathNote_->setText(note.arg(ShownText(QDir::toNativeSeparators(typed))));
            pathNote_->show();
        },
        Qt::QueuedConnection);
}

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
    directoryList_->Place(directories_->index(static_cast<int>(row)));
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
