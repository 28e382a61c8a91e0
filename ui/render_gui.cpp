// Renders the two windows, filled from an Inboxes directory, into PNG files
// (main-window.png, users-config.png, chooser.png, and screen.png of the
// whole display):
// the pictures in the README, and a look at the windows as a user sees them.
//   render_gui INBOXES OUTDIR
#include "Unit1.h"
#include "Unit2.h"
#include "directory_chooser.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

// Answers the chooser with the Inboxes directory given on the command line.
class FixedChoice : public UserDialogs {
public:
    explicit FixedChoice(QString dir) : dir_(std::move(dir)) {}
    std::optional<QString> ChooseDirectory(QWidget*, const QString&) override { return dir_; }
    void ShowException(QWidget*, const QString& message) override { Say(message); }
    void ShowInformation(QWidget*, const QString& message) override { Say(message); }
    void ShowWarning(QWidget*, const QString& message) override { Say(message); }

private:
    static void Say(const QString& message) { std::fprintf(stderr, "render_gui: %s\n", qPrintable(message)); }

    QString dir_;
};

bool Save(QWidget& window, const QString& path)
{
    QApplication::processEvents();
    bool saved = window.grab().save(path);
    if (!saved)
        std::fprintf(stderr, "render_gui: cannot write %s\n", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: render_gui INBOXES OUTDIR\n");
        return 2;
    }
    FixedChoice dialogs(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    const QString out = QString::fromLocal8Bit(argv[2]);
    TForm1 main(dialogs);
    TForm2 users;
    main.SetUsersConfig(users);
    main.show();
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    QTest::mouseClick(main.Button3, Qt::LeftButton);
    QTest::mouseClick(main.Button4, Qt::LeftButton);
    users.move(main.frameGeometry().right() + 20, main.y());
    bool ok = Save(main, out + "/main-window.png") && Save(users, out + "/users-config.png");
    DirectoryChooser chooser(QString::fromLocal8Bit(argv[1]), &main);
    chooser.show();
    ok = ok && Save(chooser, out + "/chooser.png");
    chooser.hide();
    // The whole screen too, both windows as the display shows them.
    ok = ok && QGuiApplication::primaryScreen()->grabWindow(0).save(out + "/screen.png");
    return ok ? 0 : 1;
}
