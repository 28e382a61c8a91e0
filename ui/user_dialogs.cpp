#include "user_dialogs.h"

#include "directory_chooser.h"

#include <QMessageBox>

std::optional<QString> QtUserDialogs::ChooseDirectory(QWidget* parent, const QString& start)
{
    DirectoryChooser chooser(start, parent, ListDirectory, drives_, walks_);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.directory();
}

namespace {

QString MessageTitle(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return QStringLiteral("錯誤");
    case QMessageBox::Warning:
        return QStringLiteral("警告");
    default:
        return QStringLiteral("訊息");
    }
}

// A message in plain text (a folder's name in it is no markup), titled by
// its kind: the title is what a screen reader says of the box first, and
// its icon tells nothing to one.
void ShowMessage(QMessageBox::Icon icon, QWidget* parent, const QString& message)
{
    QMessageBox box(icon, MessageTitle(icon), message, QMessageBox::Ok, parent);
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
