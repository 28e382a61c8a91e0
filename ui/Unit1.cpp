#include "Unit1.h"

#include "Unit2.h"
#include "backup_gathering.h"
#include "long_work.h"
#include "ui_Unit1.h"
#include "user_dialogs.h"
#include "user_folder_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPlainTextEdit>

#include <exception>

TForm1* Form1 = nullptr;

namespace {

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

}  // namespace

TForm1::TForm1(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs_(dialogs),
      userFolders_(new UserFolderModel(this))
{
    ui->setupUi(this);
    Label1 = ui->Label1;
    ListBox1 = ui->ListBox1;
    Button1 = ui->Button1;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    move(192, 107);
    ListBox1->setModel(userFolders_);
    ListBox1->setStyleSheet(QStringLiteral("QListView::item { height: 13px; }"));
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
}

// Runs `work`, then hands what it gathered to `keep`, also when `work` throws:
// what a handler had done before an exception stays.
template <typename Work, typename Keep>
void TForm1::KeepingPartialResult(Work&& work, Keep&& keep)
{
    try {
        work();
    } catch (...) {
        keep();
        throw;
    }
    keep();
}

QString TForm1::ChooserStart() const
{
    QString dir = QtPath(InboxesDir);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QDir::currentPath();
    return dir;
}

void TForm1::Button1Click()
{
    RunHandler([this] {
        std::optional<QString> chosen = dialogs_.ChooseDirectory(this, ChooserStart());
        if (!chosen)
            return;
        InboxesDir = GatheringPath(*chosen);
        userFolders_->SetNames({});
        std::vector<std::string> names;
        LongWork work(this, QStringLiteral("正在列出使用者資料夾… %1"));
        KeepingPartialResult([&] { quorvel::ListUserFolders(InboxesDir, names, work.Progress()); },
                             [&] { userFolders_->SetNames(std::move(names)); });
    });
}

void TForm1::Button3Click()
{
    RunHandler([this] {
        if (userFolders_->rowCount() != 0)
            ListBox1->selectAll();
    });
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
        usersConfig_->Memo1->clear();
        std::vector<std::string> lines;
        LongWork work(this, QStringLiteral("正在還原使用者設定… %1 / %2"), UserFolders().size());
        KeepingPartialResult(
            [&] {
                quorvel::CollectBackupSettings(InboxesDir, UserFolders(), SelectionFlags(), lines,
                                               work.Progress());
            },
            [&] { usersConfig_->AppendLines(lines); });
    });
}
