// Between the windows' paths and names, in Qt's separators, and the
// system's own that the folder browser takes and gives.
#pragma once

#include "native_name.h"

#include <QDir>
#include <QFile>
#include <QString>

// `path` as the system's calls take it.
inline quorvel::browse::NativeString NativePath(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// A name as the system gives it, ended by a zero.
inline QString DecodedName(const quorvel::browse::NativeChar* name)
{
#ifdef _WIN32
    return QString::fromWCharArray(name);
#else
    return QFile::decodeName(name);
#endif
}

// A path as the system gives it, in Qt's separators.
inline QString DecodedPath(const quorvel::browse::NativeString& path)
{
    return QDir::fromNativeSeparators(DecodedName(path.c_str()));
}
