// The message box that tells of a cancelled scan or restore (kept apart from
// user_dialogs.cpp, which holds the chooser).
#include "user_dialogs.h"

#include <QMessageBox>

void QtUserDialogs::ShowInformation(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Information, parent ? parent->window()->windowTitle() : QString(), message,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
