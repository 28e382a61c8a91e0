// Qt's own texts (the buttons of dialogs and message boxes, the directory
// chooser) in Traditional Chinese, as the program's own texts are.
#pragma once

class QCoreApplication;

// Installs Qt's Traditional Chinese translation into `application`: from the
// translations folder beside the program, where it is shipped on Windows,
// else from Qt's own translations directory. False when neither holds it;
// Qt's texts then stay English.
bool InstallQtTranslation(QCoreApplication& application);
