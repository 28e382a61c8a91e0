// What assistive technology (screen readers, magnifiers) is told of the
// program's own windows where Qt's defaults say too little.
#pragma once

// Once, after the application object is made: the main window and Users
// config are told as the application's windows, named by their titles (a
// plain top-level widget is told as a panel); a progress bar that counts
// toward no known total as busy; and the items of a list in which nothing
// can be chosen as names to read, not to select.
void InstallAccessibleDescriptions();
