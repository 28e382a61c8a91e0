// The modal chooser of the Inboxes directory: the drives, the folders of the
// open directory, its files greyed for orientation, and its path. The result
// is the directory that is open, never a folder merely highlighted. A
// directory is listed on a thread of its own, so that a share that stalls
// leaves the dialog answering: it can be left, cancelled or chosen meanwhile.
#pragma once

#include "directory_listing.h"
#include "drive_source.h"
#include "walk_threads.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FileList;
class FolderList;
class NameListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class BackgroundWork;

class DirectoryChooser : public QDialog {
    Q_OBJECT

public:
    // Opens `start` at once, or the process's current directory once `start`
    // proves not to be a directory; a path that cannot be read shows empty.
    // Each directory opened is listed by `lister`, on a thread of its own.
    // The drives are those of `drives`, each shown by its mount point until
    // its volume answers. The listings' threads are counted in `walks`.
    explicit DirectoryChooser(const QString& start, QWidget* parent = nullptr,
                              DirectoryLister lister = ListDirectory,
                              VolumeQuestions drives = VolumeQuestions::OfTheMachine(), WalkThreads walks = {});
    ~DirectoryChooser() override;

    // The open directory, in the platform's separators: the result.
    QString directory() const;
    // Makes `dir` the open directory at once and starts listing its folders
    // and files; a listing still running for another is dropped.
    void openDirectory(const QString& dir);
    // Whether the open directory is still being listed.
    bool isReading() const { return reading_; }
    // The listings' threads not yet returned, those let go included.
    const WalkThreads& walkThreads() const { return walks_; }

    QListView* directoryList() const;
    QListView* fileList() const;
    QComboBox* driveList() const { return driveList_; }
    // The open directory's path, shown as the lists show names; a path
    // typed or pasted there opens with Enter.
    QLineEdit* pathField() const { return pathField_; }
    // What became of the last path typed, where it opened nothing.
    QLabel* pathNote() const { return pathNote_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout();
    void ConnectKeys();
    void FillDriveList();
    void AddDrive(const QString& root);
    void ShowDetails(const QString& root, const VolumeDetails& details);
    void Open(const QString& dir, const QString& highlighted);
    void ShowPath();
    void OpenTyped();
    void ReturnFromTyped(const QString& note);
    void ShowReading();
    void StartListing();
    void ShowListing(DirectoryListing listing);
    void OpenEntry(const QModelIndex& index);
    void OpenParent();
    void OpenDrive(int row);
    void ShowDriveOfOpenDirectory();
    void Highlight(const QString& name);
    bool HasParent() const;

    DirectoryLister lister_;
    VolumeQuestions drives_;
    WalkThreads walks_;
    QObject driveAnswers_;  // where the volumes' answers come, while the chooser lives
    QString open_;  // Qt's separators, cleaned, absolute
    QString highlighted_;  // the folder to highlight once listed
    bool parentEntryShown_ = false;
    bool reading_ = false;
    bool startMayBeGone_ = false;  // the directory to start at, not yet listed
    // Where a path typed returns to should it prove no directory to read.
    struct Before {
        QString dir;
        QString highlighted;
    };
    std::optional<Before> beforeTyped_;
    std::unique_ptr<BackgroundWork> walk_;  // the open directory's listing
    std::unique_ptr<BackgroundWork> drivesWalk_;
    NameListModel* directories_;
    NameListModel* files_;
    QLineEdit* pathField_;
    QLabel* pathNote_;
    FolderList* directoryList_;
    FileList* fileList_;
    QComboBox* driveList_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
