// What assistive technology (screen readers, magnifiers) is told of the
// program's own windows where Qt's defaults say too little.
#pragma once

// Once, after the application object is made: the main window and Users
// config are told as the application's windows, named by their titles (a
// plain top-level widget is told as a panel); a progress bar that counts
// toward no known total as busy; and no push button outside a dialog as a
// default button, which Enter would press wherever the focus is.
void InstallAccessibleDescriptions();

class QListView;

// Tells the items of `list`, in which nothing can be chosen (files shown
// for orientation), as names to read: none selectable, and disabled where
// the list greys them. Also when the list was described before, as a
// screen reader's bridge may ask while a window is being built.
void DescribeAsNamesToRead(QListView& list);
