// The main window: choose the Inboxes directory, select users, restore.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class LongWork;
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
    template <typename Work, typename Keep>
    static void KeepingPartialResult(Work&& work, Keep&& keep);
    std::vector<bool> SelectionFlags() const;
    QString ChooserStart() const;

    std::unique_ptr<Ui::TForm1> ui;
    UserDialogs& dialogs_;
    UserFolderModel* userFolders_;
    TForm2* usersConfig_ = nullptr;
    LongWork* runningWork_ = nullptr;
    bool closeWhenDone_ = false;
};

extern TForm1* Form1;
