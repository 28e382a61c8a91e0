#include "user_dialogs.h"

#include "directory_chooser.h"

#include <QMessageBox>

std::optional<QString> QtUserDialogs::ChooseDirectory(QWidget* parent, const QString& start)
{
    DirectoryChooser chooser(start, parent, ListDirectory, drives_);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.directory();
}

namespace {

// A message in plain text (a folder's name in it is no markup), titled as
// the window it stands over.
void ShowMessage(QMessageBox::Icon icon, QWidget* parent, const QString& message)
{
    QMessageBox box(icon, parent ? parent->window()->windowTitle() : QString(), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtUserDialogs::ShowException(QWidget* parent, const QString& message)
{
    ShowMessage(QMessageBox::Critical, parent, message);
}

void QtUserDialogs::ShowInformation(QWidget* parent, const QString& message)
{
    ShowMessage(QMessageBox::Information, parent, message);
}

void QtUserDialogs::ShowWarning(QWidget* parent, const QString& message)
{
    ShowMessage(QMessageBox::Warning, parent, message);
}
