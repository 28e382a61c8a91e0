/*
 * Loads the first translation file found, trying both names in one folder before moving to the
 * next, and installs it into the application.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslation(QCoreApplication& application)
{
    const QString folders[] = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // qt_zh_TW gathers the translations of Qt's modules; qtbase_zh_TW alone
    // holds those of the widgets.
    const QString names[] = {QStringLiteral("qt_zh_TW"), QStringLiteral("qtbase_zh_TW")};
    // The application is its parent and so keeps it alive while installed; installTranslator
    // itself takes no ownership.
    auto* translator = new QTranslator(&application);
    for (const QString& folder : folders)
        for (const QString& name : names)
            if (translator->load(name, folder))
                return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}
