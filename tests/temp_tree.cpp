#include "temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel::testing {

TempTree::TempTree()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempTree::~TempTree()
{
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void TempTree::MakeDir(std::string_view relative) const
{
    std::filesystem::create_directories(Path(relative));
}

void TempTree::WriteFile(std::string_view relative, std::string_view bytes) const
{
    std::ofstream out(Path(relative), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << relative;
}

void TempTree::Link(std::string_view target, std::string_view relative) const
{
    ASSERT_EQ(::symlink(std::string(target).c_str(), Path(relative).c_str()), 0) << relative;
}

void TempTree::MakeFifo(std::string_view relative) const
{
    ASSERT_EQ(::mkfifo(Path(relative).c_str(), 0600), 0) << relative;
}

void TempTree::AddUser(std::string_view name, std::string_view value) const
{
    MakeDir(name);
    WriteFile(std::string(name) + "/userinfo.txt", UserInfo(value));
}

bool TempTree::SetDosAttributes(std::string_view relative, std::string_view text) const
{
    return ::setxattr(Path(relative).c_str(), "user.DOSATTRIB", text.data(), text.size(), 0) == 0;
}

std::string UserInfo(std::string_view value)
{
    return "[GENERAL]\r\nNAME=x\r\n[USERS.CFG]\r\nBACKUPSETTING=" + std::string(value) + "\r\n";
}

}  // namespace quorvel::testing
