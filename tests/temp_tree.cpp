/*
 * Builds a throwaway directory tree on disk for a test and deletes it when the object goes out of
 * scope. The constructor claims a fresh root, and the other members resolve their relative names
 * against it, so that root is the only state they share. Failures in the void helpers are reported
 * through fatal gtest assertions, which leave the helper but not the test that called it. Windows
 * and POSIX have separate implementations of the steps that touch names, links or attributes.
 */
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include "wide_text.h"

#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

}  // namespace

TempTree::TempTree()
{
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        // create_directory returns false for a name that already exists, so root_ stays empty and
        // another number is tried; an existing directory is never adopted, and later deleted, as
        // the root.
        fs::path candidate = fs::temp_directory_path() / ("quorvel-test-" + std::to_string(seed()));
        std::error_code error;
        if (fs::create_directory(candidate, error))
            root_ = candidate.string();
    }
    if (root_.empty())
        throw std::runtime_error("cannot make a temporary directory");
#ifndef _WIN32
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
#endif
}

TempTree::~TempTree()
{
    std::error_code ignored;
    // A directory is visited before the iterator descends into it, so restoring the owner's rights
    // here lets the walk enter folders a test had locked. Symlinks are skipped because permissions
    // would follow them and change the target, perhaps outside the tree.
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string TempTree::Path(std::string_view relative) const
{
    return root_ + kSeparator + std::string(relative);
}

#ifdef _WIN32

// The wide API itself: names outside the ANSI code page must arrive whole.
void TempTree::MakeDir(std::string_view relative) const
{
    std::string path = root_;
    std::string rest(relative);
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = rest.size();
        // Each pass extends the path by one component: "a/b" creates root\a, then root\a\b. The
        // call's result is ignored since a level may already exist; the attribute check after the
        // loop decides.
        path += kSeparator + rest.substr(start, end - start);
        ::CreateDirectoryW(os::WideFromUtf8(path).c_str(), nullptr);
        start = end + 1;
    }
    DWORD attributes = ::GetFileAttributesW(os::WideFromUtf8(path).c_str());
    ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << relative;
}

void TempTree::WriteFile(std::string_view relative, std::string_view bytes) const
{
    HANDLE file = ::CreateFileW(os::WideFromUtf8(Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // The handle is closed before this assertion, which may return early. A short write counts as
    // failure too.
    ASSERT_TRUE(ok && written == bytes.size()) << relative;
}

#else

void TempTree::MakeDir(std::string_view relative) const
{
    fs::create_directories(Path(relative));
}

void TempTree::WriteFile(std::string_view relative, std::string_view bytes) const
{
    std::ofstream out(Path(relative), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << relative;
}

#endif

void TempTree::AddUser(std::string_view name, std::string_view value) const
{
    // The folder must exist first, as WriteFile creates no parents.
    MakeDir(name);
    WriteFile(std::string(name) + kSeparator + "userinfo.txt", UserInfo(value));
}

#ifdef _WIN32

bool TempTree::SetDosAttributes(std::string_view relative, std::string_view text) const
{
    // The attribute text as Samba writes it: hex bits, perhaps followed by more.
    unsigned long bits = std::strtoul(std::string(text).c_str(), nullptr, 16);
    DWORD attributes = bits & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE);
    // "0x2" gives the hidden attribute, while "0x10" is masked to zero and so becomes
    // FILE_ATTRIBUTE_NORMAL.
    return ::SetFileAttributesW(os::WideFromUtf8(Path(relative)).c_str(),
                                attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}

#else

void TempTree::Link(std::string_view target, std::string_view relative) const
{
    // The target is stored as given, not resolved against the root, so it may dangle.
    ASSERT_EQ(::symlink(std::string(target).c_str(), Path(relative).c_str()), 0) << relative;
}

void TempTree::MakeFifo(std::string_view relative) const
{
    ASSERT_EQ(::mkfifo(Path(relative).c_str(), 0600), 0) << relative;
}

bool TempTree::SetDosAttributes(std::string_view relative, std::string_view text) const
{
    return ::setxattr(Path(relative).c_str(), "user.DOSATTRIB", text.data(), text.size(), 0) == 0;
}

#endif

std::string UserInfo(std::string_view value)
{
    // The value is inserted unescaped; an empty one leaves the key present with nothing after the
    // equals sign.
    return "[GENERAL]\r\nNAME=x\r\n[USERS.CFG]\r\nBACKUPSETTING=" + std::string(value) + "\r\n";
}

}  // namespace quorvel::testing
