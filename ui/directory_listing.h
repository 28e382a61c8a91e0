// The listing of one directory for the chooser, and the path rules it
// stands on. A listing runs on a thread of its own: it owns all it reads and
// touches nothing of the windows.
#pragma once

#include "folder_entries.h"

#include <QString>
#include <QStringList>

#include <functional>

struct DirectoryListing {
    QStringList directories;  // both in the order of the user's locale
    QStringList files;
    // Whether the path is a directory at all, however little of it could be
    // read: only an existing directory can be chosen.
    bool exists = false;
    // Whether any of its entries could be read: a directory may exist that
    // its user cannot read.
    bool readable = true;
};

// Asked before each call of the file system during a listing; false ends
// it before the next.
using StillWanted = quorvel::browse::StillWanted;
// Lists `dir` (Qt's separators, absolute, cleaned).
using DirectoryLister = std::function<DirectoryListing(const QString& dir, const StillWanted& stillWanted)>;

// Every entry as the system lists it, hidden ones too, each as a folder or a
// file by what the listing itself says; a link by what it points to, and a
// dangling one as a file. A directory that cannot be read gives what was
// read before the error, often nothing.
DirectoryListing ListDirectory(const QString& dir, const StillWanted& stillWanted);

// The order of the user's locale, letter case aside; names equal in it in
// the order of their characters.
void SortInLocaleOrder(QStringList& names);

// Whether `dir` (Qt's separators) is the top of a volume, with nothing above
// it: "/", and on Windows a drive's root ("C:/") or a share's ("//server/share").
bool IsVolumeRoot(const QString& dir);

// The directory that a path typed or pasted names, absolute and cleaned in
// Qt's separators: the quotes around a path as Explorer copies it and the
// line break after a line copied from a terminal aside, a file: URL as its
// local path, a relative path below `base`, and on Windows the long forms
// (\\?\C:\..., \\?\UNC\server\share\...) as the usual ones. Empty where
// nothing names a path.
QString TypedPath(const QString& typed, const QString& base);

// How paths compare on this system: Windows ignores their letter case.
Qt::CaseSensitivity PathCase();

// Whether `path` is `dir` or lies below it, both in Qt's separators.
bool IsUnder(const QString& path, const QString& dir);

