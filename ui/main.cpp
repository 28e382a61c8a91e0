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

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    MarkProgramRunning();  // at once: the installer waits for the program while it is held
#endif
    // Before Qt starts a thread; the window runs walk after walk all day.
    quorvel::PrepareProcessForWalks(quorvel::WalksOfTheProcess::ManyOverADay);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel-restore"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.quorvel.restore"));
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtTranslation(application);  // without it Qt's buttons stay English
    InstallAccessibleDescriptions();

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
