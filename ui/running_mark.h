// While the window program runs on Windows it holds a named mutex, named
// after the folder it runs from: its installer and uninstaller look for the
// one of their folder, and ask to close the program before they replace or
// remove its files.
#pragma once

// Made once at start; Windows drops it when the process ends.
void MarkProgramRunning();
