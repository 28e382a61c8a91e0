/*
 * Lists the drive letters in use from a bit mask, and asks a single volume for its label and kind.
 * The error mode is changed for the calling thread alone and put back once both questions are
 * answered.
 */
#include "volumes.h"

#include <windows.h>

namespace quorvel::browse {

std::vector<NativeString> PickableMountPoints()
{
    std::vector<NativeString> roots;
    const DWORD letters = ::GetLogicalDrives();  // the letters only: no drive is asked
    // Bit 0 stands for A, so a mask of 12, with bits 2 and 3 set, gives "C:\" and "D:\".
    for (int letter = 0; letter < 26; ++letter)
        if (letters & (1u << letter))
            roots.push_back({static_cast<wchar_t>(L'A' + letter), L':', L'\\'});
    return roots;
}

VolumeAnswer AskVolume(const NativeString& root)
{
    // The volume calls want a root that ends in a backslash, so "C:" is completed in a copy.
    NativeString withSeparator = root;
    if (withSeparator.empty() || withSeparator.back() != L'\\')
        withSeparator += L'\\';
    // An empty drive answers "not ready" instead of asking for a disk.
    DWORD previous = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    wchar_t label[MAX_PATH + 1] = {};
    const bool ready = ::GetVolumeInformationW(withSeparator.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                               nullptr, nullptr, 0);
    // Asked whether or not the volume was ready, so an optical drive without a disc still shows as
    // optical.
    const UINT type = ::GetDriveTypeW(withSeparator.c_str());
    ::SetThreadErrorMode(previous, nullptr);
    const VolumeKind kind = type == DRIVE_REMOTE  ? VolumeKind::Network
                            : type == DRIVE_CDROM ? VolumeKind::Optical
                                                  : VolumeKind::Fixed;
    return {ready ? NativeString(label) : NativeString(), kind, ready};
}

}  // namespace quorvel::browse
