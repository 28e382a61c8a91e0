// What the user list tells a screen reader of itself, as a sighted user
// sees it: which Inboxes directory it shows, how many users it holds and
// how many of them are selected, and the keys and clicks that select them.
#pragma once

#include <QString>

#include <cstddef>

class QItemSelection;

// `inboxes` is empty while no directory has been chosen.
QString UserListDescription(const QString& inboxes, std::size_t found, std::size_t selected);

// How many rows `selection` holds, each once where its ranges overlap.
std::size_t SelectedRowCount(const QItemSelection& selection);
