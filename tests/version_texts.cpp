// Prints the version texts of a Windows program as Explorer reads them,
// through GetFileVersionInfoW: Key=Value in UTF-8, one a line, for the first
// language the program names. Exit 1 if it has none.
//   version_texts FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* wide)
{
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // Given -1, the size counts the closing zero: L"é" gives 3, so the text holds 2 bytes and the
    // second call's zero lands on the string's own terminator. A failed conversion gives 0 and an
    // empty text.
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

bool PrintVersionTexts(const wchar_t* file)
{
    DWORD size = ::GetFileVersionInfoSizeW(file, nullptr);
    // The pointers that VerQueryValueW hands back lead into this block, so it must outlive their
    // use.
    std::vector<char> block(size);
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoW(file, 0, size, block.data())
        || !::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length)
        || length < sizeof *translation) {
        std::fprintf(stderr, "%s: no version texts (error %lu)\n", Utf8(file).c_str(), ::GetLastError());
        return false;
    }
    for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                               L"ProductName", L"ProductVersion"}) {
        wchar_t path[64];
        // Language 0x0404 with code page 0x04b0 gives \StringFileInfo\040404b0\FileVersion. The
        // longest key, FileDescription, makes 40 characters, within the 64.
        std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage,
                      key);
        wchar_t* value = nullptr;
        // A key the program lacks is left out without failing the run.
        if (::VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) && length != 0)
            std::printf("%s=%s\n", Utf8(key).c_str(), Utf8(value).c_str());
    }
    return true;
}

}  // namespace

int main()
{
    int count = 0;
    // Taken from the wide command line, so that a file name outside the ANSI code page arrives
    // intact.
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (count != 2) {
        std::fputs("usage: version_texts FILE\n", stderr);
        return 2;
    }
    return PrintVersionTexts(args[1]) ? 0 : 1;
}
