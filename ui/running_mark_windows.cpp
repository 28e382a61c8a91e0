#include "running_mark.h"

#include <windows.h>

void MarkProgramRunning()
{
    // RUNNING_MUTEX in cmake/nsis/NSIS.template.in. In the session's own
    // namespace: the installer is one user's, run in that user's session.
    CreateMutexW(nullptr, FALSE, L"Local\\QuorvelRestoreRunning");
}
