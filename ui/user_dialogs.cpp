#include "user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<QString> QtUserDialogs::ChooseDirectory(QWidget* parent, const QString& start)
{
    QFileDialog dialog(parent, QString(), start);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, read-only: no folder can be made, files show greyed,
    // and only an existing directory is accepted.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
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
