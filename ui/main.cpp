// quorvel-restore: the main window and, hidden until the first restore, the
// Users config window.
#include "Unit1.h"
#include "Unit2.h"
#include "accessible_windows.h"
#include "backup_gathering.h"
#include "walk_threads.h"
#include "qt_translation.h"
#include "user_dialogs.h"
#include "version.h"
#ifdef _WIN32
#include "running_mark.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

// The program's icon at each size it is drawn at: title bars, Alt+Tab, the
// taskbar, for every window.
QIcon ProgramIcon()
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icon"));
    for (const QString& file : sizes.entryList(QDir::Files))
        icon.addFile(sizes.filePath(file));
    return icon;
}

// The command line as Qt programs take it: --help, --help-all, --version.
void DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "在視窗中讀出 Quorvel 郵件伺服器 Inboxes 目錄下使用者的備份設定\n"
        "（userinfo.txt 中 USERS.CFG 區段的 BACKUPSETTING），每位選取的使用者一行。\n"
        "不開視窗的命令列版本：quorvel-restore-cli。"));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version print and exit before any window system is opened:
// they need no display. Qt's own options (-platform, -style) are left to
// QApplication, and so is the rest of the command line.
void AnswerHelpAndVersion(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    InstallQtTranslation(application);
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    MarkProgramRunning();  // at once: the installer waits for the program while it is held
#endif
    // Before Qt starts a thread; the window runs walk after walk all day.
    quorvel::PrepareProcessForWalks(quorvel::WalksOfTheProcess::ManyOverADay);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-restore"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    AnswerHelpAndVersion(argc, argv);
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("com.quorvel.restore"));
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtTranslation(application);  // without it Qt's buttons stay English
    InstallAccessibleDescriptions();
    QCommandLineParser commandLine;
    DescribeCommandLine(commandLine);
    commandLine.process(application);  // an unknown option: named on stderr, exit 1

    WalkThreads walks;  // every window's
    QtUserDialogs dialogs(VolumeQuestions::OfTheMachine(), walks);
    Form1 = new TForm1(dialogs);  // the first window made is the main window
    Form1->CountWalksIn(walks);
    Form2 = new TForm2();         // hidden until the first restore
    Form1->SetUsersConfig(*Form2);
    Form1->show();
    int status = QApplication::exec();
    delete Form2;
    delete Form1;
    // A walk left blocked on a stalled share must not keep the program, nor
    // meet the library's statics being torn down when it returns.
    if (walks.Running() != 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
