// The modal chooser of the Inboxes directory: the drives, the folders of the
// open directory, its files greyed for orientation, and its path. The result
// is the directory that is open, never a folder merely highlighted.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class NameListModel;
class QComboBox;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;

// Whether a mounted volume belongs in the drive list: on Linux not the
// kernel's pseudo file systems, nor mounts under /proc, /sys, /dev or /run
// other than removable media; "/" always.
bool IsPickableVolume(const QString& rootPath, const QByteArray& fileSystemType);

class DirectoryChooser : public QDialog {
    Q_OBJECT

public:
    // Opens `start` at once; a path that cannot be read shows empty.
    explicit DirectoryChooser(const QString& start, QWidget* parent = nullptr);
    ~DirectoryChooser() override;

    // The open directory, in the platform's separators: the result.
    QString directory() const;
    // Lists the folders and files of `dir` and makes it the open directory.
    void openDirectory(const QString& dir);

    QListView* directoryList() const { return directoryList_; }
    QListView* fileList() const { return fileList_; }
    QComboBox* driveList() const { return driveList_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout();
    void ConnectKeys();
    void FillDriveList();
    void Open(const QString& dir, const QString& highlighted);
    void OpenEntry(const QModelIndex& index);
    void OpenParent();
    void OpenDrive(int row);
    void ShowDriveOfOpenDirectory();
    void Highlight(const QString& name);
    bool HasParent() const;

    QString open_;  // Qt's separators, cleaned, absolute
    bool parentEntryShown_ = false;
    NameListModel* directories_;
    NameListModel* files_;
    QLabel* pathLabel_;
    QListView* directoryList_;
    QListView* fileList_;
    QComboBox* driveList_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
