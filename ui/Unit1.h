// The main window: choose the Inboxes directory, select users, restore.
#pragma once

#include "backup_gathering.h"
#include "long_work.h"
#include "walk_threads.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BackgroundWork;
struct WalkFailures;

// The gathering's walks that the handlers run on a thread of their own;
// tests put in doubles that block as a stalled share does.
struct GatheringCalls {
    std::function<quorvel::FileStatus(std::string& InboxesDir, const quorvel::WalkCallbacks& callbacks,
                                      const quorvel::WalkOptions& options)>
        StreamUserFolders = quorvel::StreamUserFolders;
    std::function<quorvel::FileStatus(const std::string& InboxesDir, const std::vector<std::string>& names,
                                      const std::vector<bool>& selected, const quorvel::LineSink& sink,
                                      const quorvel::WalkCallbacks& callbacks, const quorvel::WalkOptions& options)>
        StreamBackupSettings = quorvel::StreamBackupSettings;
};
class QLabel;
class QListView;
class QPushButton;
class TForm2;
class UserDialogs;
class UserFolderModel;
namespace Ui { class TForm1; }

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // The chosen Inboxes directory: empty until the first confirmed choice,
    // then ending in the path separator.
    std::string InboxesDir;

    QLabel* Label1;
    QListView* ListBox1;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button4;

    // The user list's folder names, as bytes, in list order.
    const std::vector<std::string>& UserFolders() const;

    // The Users config window that the restore shows and fills; given once,
    // before the first restore.
    void SetUsersConfig(TForm2& usersConfig) { usersConfig_ = &usersConfig; }
    void SetGathering(GatheringCalls calls) { gathering_ = std::move(calls); }
    // The scan's and restore's threads are counted in `threads`; the
    // window's own count until then.
    void CountWalksIn(WalkThreads threads) { walkThreads_ = std::move(threads); }
    const WalkThreads& Walks() const { return walkThreads_; }
    // How long a scan or restore runs before its progress dialog shows.
    void ShowProgressAfter(std::chrono::milliseconds quietPeriod) { quietPeriod_ = quietPeriod; }

public slots:
    void Button1Click();  // choose the Inboxes directory and list its users
    void Button3Click();  // select every user
    void Button4Click();  // show the Users config window with the backup lines

protected:
    // During a scan or restore: cancels it, and closes once its handler ends.
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Handler>
    void RunHandler(Handler&& handler);
    // Waits for `walk`, within reach of the close button.
    bool Wait(LongWork& work, BackgroundWork& walk);
    void ReportScanFailures(const quorvel::FileStatus& status, const WalkFailures& failures);
    void ReportRestoreFailures(const quorvel::FileStatus& status, const WalkFailures& failures);
    // Tells the open directory, the users found and those selected.
    void DescribeUserList();
    std::vector<bool> SelectionFlags() const;
    QString ChooserStart() const;

    std::unique_ptr<Ui::TForm1> ui;
    UserDialogs& dialogs_;
    UserFolderModel* userFolders_;
    TForm2* usersConfig_ = nullptr;
    GatheringCalls gathering_;
    WalkThreads walkThreads_;
    LongWork* runningWork_ = nullptr;
    std::chrono::milliseconds quietPeriod_ = LongWork::kQuietPeriod;
    bool closeWhenDone_ = false;
};

extern TForm1* Form1;
