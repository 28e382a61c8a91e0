#include "user_dialogs.h"

#include "directory_chooser.h"

#include <QMessageBox>

std::optional<QString> QtUserDialogs::ChooseDirectory(QWidget* parent, const QString& start)
{
    DirectoryChooser chooser(start, parent);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.directory();
}

void QtUserDialogs::ShowException(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, parent ? parent->windowTitle() : QString(), message,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
