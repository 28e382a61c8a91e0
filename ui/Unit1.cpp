#include "Unit1.h"

#include "Unit2.h"
#include "background_walk.h"
#include "backup_gathering.h"
#include "desktop_font.h"
#include "long_work.h"
#include "screen_fit.h"
#include "ui_Unit1.h"
#include "user_dialogs.h"
#include "user_folder_model.h"
#include "user_list_description.h"
#include "walk_failure_text.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

TForm1* Form1 = nullptr;

namespace {

// The user list's rows at the desktop's default font.
constexpr int kUserRowHeight = 13;

// Rows of one height, whatever their font asks. A style sheet could say
// it too, but a widget with a style sheet takes its font no longer from
// its window: under Windows it takes the desktop's font for lists then,
// which a larger desktop text leaves small.
class RowsOfHeight : public QStyledItemDelegate {
public:
    RowsOfHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

// Blanks and control characters, which never make a directory path.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// The gathering carries paths as the file system's bytes on POSIX systems
// and as UTF-8 on Windows, where Qt's 8-bit form would be the ANSI code page.
std::string GatheringPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString QtPath(const std::string& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

bool IsBlankPath(const std::string& path)
{
    for (char c : path)
        if (!IsBlankOrControl(c))
            return false;
    return true;
}

QString CancelledScanMessage(std::size_t listed)
{
    return QStringLiteral("已取消列出使用者資料夾：已列出 %1 個資料夾。").arg(GroupedCount(listed));
}

QString CancelledRestoreMessage(std::size_t done, std::size_t selected)
{
    return QStringLiteral("已取消還原：已處理 %1 / %2 位使用者。").arg(GroupedCount(done), GroupedCount(selected));
}

// How many selected users lie among the first entries of the list, as a
// walk in list order comes to them.
class SelectedSoFar {
public:
    explicit SelectedSoFar(const std::vector<bool>& flags) : flags_(flags) {}

    std::size_t Among(std::size_t entries)
    {
        for (; walked_ < std::min(entries, flags_.size()); ++walked_)
            selected_ += flags_[walked_];
        return selected_;
    }

private:
    const std::vector<bool>& flags_;
    std::size_t walked_ = 0;
    std::size_t selected_ = 0;
};

// Lets the main window's close button reach the work that runs.
class Running {
public:
    Running(LongWork*& slot, LongWork& work) : slot_(slot) { slot_ = &work; }
    ~Running() { slot_ = nullptr; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    LongWork*& slot_;
};

// The scan of `dir`, handing on each folder as it joins the list. It owns
// what it reads, so that a walk left blocked after a cancel reads nothing
// of the windows'.
BackgroundWalk<std::string>::Walk ScanWalk(const GatheringCalls& calls, std::string dir)
{
    return [scan = calls.StreamUserFolders, dir = std::move(dir)](WalkFeed<std::string>& feed) mutable {
        return scan(dir,
                    {.progress = feed.ProgressCallback(),
                     .failed = feed.FailureCallback(),
                     .listed = [&feed](const std::string& name) { feed.Add(name); }},
                    {.stop = feed.StopToken()});
    };
}

// The restore of the selected users of `dir`, handing on each line as the
// text area shows it: made on the walk's thread, not the window's.
BackgroundWalk<QString>::Walk RestoreWalk(const GatheringCalls& calls, std::string dir,
                                              std::shared_ptr<const std::vector<std::string>> names,
                                              std::vector<bool> flags)
{
    return [stream = calls.StreamBackupSettings, dir = std::move(dir), names = std::move(names),
            flags = std::move(flags)](WalkFeed<QString>& feed) {
        return stream(
            dir, *names, flags, [&feed](const std::string& line) { feed.Add(DisplayLine(line)); },
            {.progress = feed.ProgressCallback(), .failed = feed.FailureCallback()}, {.stop = feed.StopToken()});
    };
}

// Several messages in one box, a blank line between them.
void AddParagraph(QString& text, const QString& paragraph)
{
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    text += paragraph;
}

}  // namespace

TForm1::TForm1(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs_(dialogs),
      userFolders_(new UserFolderModel(this))
{
    ui->setupUi(this);
    ScaleFormToDesktopFont(*this);
    Label1 = ui->Label1;
    ListBox1 = ui->ListBox1;
    Button1 = ui->Button1;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    PlaceInsideScreen(*this, ScaledToDesktopFont(QRect(192, 107, 343, 402)));
    // Tab order 0: Space, or Enter (the buttons are autoDefault), opens the chooser at start.
    Button1->setFocus();
    ListBox1->setModel(userFolders_);
    // A screen reader hears of the list's changes as a sighted user sees them.
    connect(userFolders_, &QAbstractItemModel::modelReset, this, &TForm1::DescribeUserList);
    connect(userFolders_, &QAbstractItemModel::rowsInserted, this, &TForm1::DescribeUserList);
    connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::DescribeUserList);
    DescribeUserList();
    ListBox1->setItemDelegate(new RowsOfHeight(ScaledToDesktopFont(kUserRowHeight), ListBox1));
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
}

TForm1::~TForm1() = default;

const std::vector<std::string>& TForm1::UserFolders() const
{
    return userFolders_->Names();
}

// An exception must not cross Qt's event loop: it ends the handler, is shown,
// and what the handler had done stays.
template <typename Handler>
void TForm1::RunHandler(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_.ShowException(this, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        dialogs_.ShowException(this, QStringLiteral("未知的錯誤"));
    }
    if (std::exchange(closeWhenDone_, false))
        close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!runningWork_) {
        QWidget::closeEvent(event);
        return;
    }
    runningWork_->Cancel();  // the walk stops before its next call of the file system
    closeWhenDone_ = true;
    event->ignore();
}

// Whether the directory is still there is for the chooser to find, off
// this thread: a share that stalls must not hold the window.
QString TForm1::ChooserStart() const
{
    QString dir = QtPath(InboxesDir);
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

void TForm1::Button1Click()
{
    RunHandler([this] {
        std::optional<QString> chosen = dialogs_.ChooseDirectory(this, ChooserStart());
        if (!chosen)
            return;
        InboxesDir = GatheringPath(*chosen);
        quorvel::EndWithSeparator(InboxesDir);  // before the emptied list tells it
        userFolders_->SetNames({});
        BackgroundWalk<std::string> walk(ScanWalk(gathering_, InboxesDir),
                                         [this](std::vector<std::string>& batch) { userFolders_->AppendNames(batch); },
                                         walkThreads_);
        LongWork work(this, QStringLiteral("列出使用者資料夾"), QStringLiteral("正在列出使用者資料夾… %1"));
        const bool ended = Wait(work, walk);
        userFolders_->ShowArrived();
        if (!ended) {
            if (!closeWhenDone_)
                dialogs_.ShowInformation(this, CancelledScanMessage(UserFolders().size()));
            return;
        }
        walk.RethrowException();
        ReportScanFailures(walk.Status(), walk.Failures());
    });
}

bool TForm1::Wait(LongWork& work, BackgroundWork& walk)
{
    Running running(runningWork_, work);
    work.ShowAfter(quietPeriod_);
    return work.Wait(walk);
}

void TForm1::ReportScanFailures(const quorvel::FileStatus& status, const WalkFailures& failures)
{
    const QString dir = QtPath(InboxesDir);
    QString message;
    if (status.failure == quorvel::FileStatus::Failure::CannotOpen)
        message = UnopenedInboxesMessage(dir, status);
    else if (!status.ok())
        message = ShortScanMessage(dir, status, UserFolders().size());
    if (failures.count != 0)
        AddParagraph(message, UnjudgedFoldersMessage(failures));
    if (!message.isEmpty())
        dialogs_.ShowWarning(this, message);
}

void TForm1::ReportRestoreFailures(const quorvel::FileStatus& status, const WalkFailures& failures)
{
    QString message;
    if (!status.ok())
        message = UnopenedInboxesMessage(QtPath(InboxesDir), status);
    if (failures.count != 0)
        AddParagraph(message, UnreadUsersMessage(failures));
    if (!message.isEmpty())
        dialogs_.ShowWarning(usersConfig_, message);
}

void TForm1::Button3Click()
{
    RunHandler([this] {
        if (userFolders_->rowCount() != 0)
            ListBox1->selectAll();
    });
}

void TForm1::DescribeUserList()
{
    const QString description =
        UserListDescription(QtPath(InboxesDir), UserFolders().size(),
                            SelectedRowCount(ListBox1->selectionModel()->selection()));
    // Each change is told to assistive technology: only a real one.
    if (description != ListBox1->accessibleDescription())
        ListBox1->setAccessibleDescription(description);
}

std::vector<bool> TForm1::SelectionFlags() const
{
    // By ranges, so that a scattered selection costs no more than a full one.
    std::vector<bool> flags(UserFolders().size(), false);
    for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            flags[static_cast<std::size_t>(row)] = true;
    return flags;
}

void TForm1::Button4Click()
{
    RunHandler([this] {
        if (IsBlankPath(InboxesDir))
            return;
        usersConfig_->ShowInFront();
        usersConfig_->ClearMemo1();
        std::vector<bool> flags = SelectionFlags();
        const auto selected = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
        SelectedSoFar done(flags);
        MemoLineWriter memo(*usersConfig_->Memo1);
        BackgroundWalk<QString> walk(RestoreWalk(gathering_, InboxesDir, userFolders_->SharedNames(), flags),
                                     [&memo](std::vector<QString>& batch) {
                                         for (const QString& line : batch)
                                             memo.Add(line);
                                         memo.FlushSoon();
                                     },
                                     walkThreads_);
        // Over Users config, so that it is the window in front when the dialog goes.
        LongWork work(usersConfig_, QStringLiteral("還原使用者設定"), QStringLiteral("正在還原使用者設定… %1 / %2"),
                      selected);
        work.CountShownAs([&done](std::size_t entries) { return done.Among(entries); });
        const bool ended = Wait(work, walk);
        memo.Flush();
        if (closeWhenDone_)
            return;
        if (!ended) {
            dialogs_.ShowInformation(usersConfig_, CancelledRestoreMessage(done.Among(walk.Done()), selected));
        } else {
            walk.RethrowException();
            ReportRestoreFailures(walk.Status(), walk.Failures());
        }
        usersConfig_->ShowInFront();
    });
}
