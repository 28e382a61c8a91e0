#include "running_mark.h"

#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <string>

// From ntdll, as documented for drivers: the installer asks the same of it.
extern "C" NTSTATUS NTAPI RtlHashUnicodeString(PCUNICODE_STRING text, BOOLEAN caseInSensitive,
                                               ULONG algorithm, PULONG hash);

namespace {

constexpr ULONG kHashX65599 = 1;

// The folder the program runs from, without its trailing separator.
std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\'));
}

// One name for each folder, whatever the letter case it is reached in.
std::wstring MarkName(const std::wstring& folder)
{
    UNICODE_STRING text {};
    ::RtlInitUnicodeString(&text, folder.c_str());
    ULONG hash = 0;
    ::RtlHashUnicodeString(&text, TRUE, kHashX65599, &hash);
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\QuorvelRestoreRunning-%08lX", static_cast<unsigned long>(hash));
    return name;
}

}  // namespace

void MarkProgramRunning()
{
    // RUNNING_MUTEX in cmake/nsis/NSIS.template.in. Named after the folder
    // the program runs from: the installer waits only for the copy it would
    // replace, not for a portable one elsewhere. In the session's own
    // namespace: the installer is one user's, run in that user's session.
    ::CreateMutexW(nullptr, FALSE, MarkName(ProgramFolder()).c_str());
}
