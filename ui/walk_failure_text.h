// What the windows say of what a scan or restore could not read, in the
// windows' language.
#pragma once

#include "background_walk.h"

#include <QString>

// Why a file or directory could not be read, as a phrase.
QString ReasonText(const quorvel::FileStatus& status);

// The Inboxes directory could not be opened at all.
QString UnopenedInboxesMessage(const QString& dir, const quorvel::FileStatus& status);
// The scan read part of the directory: what it listed stands.
QString ShortScanMessage(const QString& dir, const quorvel::FileStatus& status, std::size_t listed);
// Folders left out because whether they are hidden could not be read.
QString UnjudgedFoldersMessage(const WalkFailures& failures);
// Users whose userinfo.txt exists but could not be read.
QString UnreadUsersMessage(const WalkFailures& failures);
