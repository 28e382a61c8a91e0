// What the window tests share: a QApplication for GoogleTest, dialogs that
// answer as a script says, and both windows set up as start-up makes them.
#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "background_walk.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QString>
#include <QDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quorvel::testing {

class ScriptedDialogs : public UserDialogs {
public:
    // Each entry answers one opening of the chooser: a path to open, or
    // nothing for Cancel.
    std::deque<std::optional<QString>> answers;
    std::vector<QString> startedAt;
    std::vector<QString> exceptions;
    std::vector<QString> informations;
    std::vector<QString> warnings;
    bool throwOnChoose = false;

    std::optional<QString> ChooseDirectory(QWidget*, const QString& start) override
    {
        startedAt.push_back(start);
        if (throwOnChoose)
            throw std::runtime_error("the chooser failed: <b>disk</b>");
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }

    void ShowException(QWidget*, const QString& message) override { exceptions.push_back(message); }
    void ShowInformation(QWidget*, const QString& message) override { informations.push_back(message); }
    void ShowWarning(QWidget*, const QString& message) override { warnings.push_back(message); }
};

// Lets a walk go on only as far as the test allows: a walk blocked in a call
// of a stalled share, as the windows meet it.
class Gate {
public:
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void WaitUntilOpen()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The real walks, each blocked at `gate` once it has done `entry` entries
// and handed on what they gave.
inline GatheringCalls BlockingAfter(std::size_t entry, std::shared_ptr<Gate> gate)
{
    auto blocking = [entry, gate](const quorvel::WalkCallbacks& callbacks) {
        quorvel::WalkCallbacks changed = callbacks;
        changed.progress = [entry, gate, progress = callbacks.progress](std::size_t done) {
            if (progress)
                progress(done);
            if (done == entry)
                gate->WaitUntilOpen();
        };
        return changed;
    };
    GatheringCalls calls;
    calls.StreamUserFolders = [blocking](std::string& dir, const quorvel::WalkCallbacks& callbacks,
                                         const quorvel::WalkOptions& options) {
        return quorvel::StreamUserFolders(dir, blocking(callbacks), options);
    };
    calls.StreamBackupSettings = [blocking](const std::string& dir, const std::vector<std::string>& names,
                                            const std::vector<bool>& selected, const quorvel::LineSink& sink,
                                            const quorvel::WalkCallbacks& callbacks,
                                            const quorvel::WalkOptions& options) {
        return quorvel::StreamBackupSettings(dir, names, selected, sink, blocking(callbacks), options);
    };
    return calls;
}

// Waits, the events going on, until no walk of `walks` is left running:
// none outlives its test, so that the sanitizers see none.
inline void WaitForWalksToEnd(const WalkThreads& walks)
{
    while (walks.Running() != 0)
        QTest::qWait(1);
}

// The top of the volume a path lies on, as the chooser lists drives.
inline QString VolumeRootOf(const std::string& path)
{
#ifdef _WIN32
    return QDir::fromNativeSeparators(QString::fromStdString(path).left(3));
#else
    (void)path;
    return QStringLiteral("/");
#endif
}

// The chooser's drives in a window test: the one volume of the test's own
// files, answering at once with no call of the file system. A test never
// asks the machine's volumes: a thread left asking a stalled mount would
// keep the test program from ending.
class OneVolume : public DriveSource {
public:
    explicit OneVolume(const std::string& path) : root_(VolumeRootOf(path)) {}
    QStringList MountPoints() const override { return {root_}; }
    VolumeDetails Details(const QString&) const override { return {QString(), DriveKind::Fixed, true}; }

private:
    QString root_;
};

inline VolumeQuestions OneVolumeOf(const std::string& path)
{
    return VolumeQuestions(std::make_shared<OneVolume>(path));
}

// The main window with the Users config window it fills.
struct Forms {
    ScriptedDialogs dialogs;
    TForm2 users;
    TForm1 main {dialogs};

    Forms() { main.SetUsersConfig(users); }

    // The road of a typical use: choose `dir`, select all, restore.
    void RestoreEveryUserOf(const std::string& dir)
    {
        dialogs.answers.push_back(QString::fromStdString(dir));
        QTest::mouseClick(main.Button1, Qt::LeftButton);
        QTest::mouseClick(main.Button3, Qt::LeftButton);
        QTest::mouseClick(main.Button4, Qt::LeftButton);
    }
};

}  // namespace quorvel::testing

// GoogleTest's main with an application object for the widgets.
#define QUORVEL_WINDOW_TEST_MAIN()                          \
    int main(int argc, char** argv)                        \
    {                                                      \
        qputenv("QT_QPA_PLATFORM", "offscreen");           \
        QApplication application(argc, argv);              \
        ::testing::InitGoogleTest(&argc, argv);            \
        return RUN_ALL_TESTS();                            \
    }

// Texts in failure messages as text, not as lists of 16-bit units; long
// ones by their start and size.
inline void PrintTo(const QString& text, std::ostream* os)
{
    constexpr qsizetype kShown = 120;
    *os << '"' << text.left(kShown).toStdString() << (text.size() > kShown ? "\"... (" : "\" (") << text.size()
        << " characters)";
}
