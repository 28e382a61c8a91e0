#include "user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void SetUpDirectoryChooser(QFileDialog& dialog)
{
    dialog.setWindowTitle(QStringLiteral("選擇 Inboxes 目錄"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
}

std::optional<QString> QtUserDialogs::ChooseDirectory(QWidget* parent, const QString& start)
{
    QFileDialog dialog(parent, QString(), start);
    SetUpDirectoryChooser(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void QtUserDialogs::ShowException(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, parent ? parent->windowTitle() : QString(), message,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
