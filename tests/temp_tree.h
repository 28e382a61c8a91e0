// A directory tree made for one test and removed after it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::testing {

class TempTree {
public:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif

    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root, without a trailing separator.
    const std::string& root() const { return root_; }
    std::string Path(std::string_view relative) const;

    void MakeDir(std::string_view relative) const;
    void WriteFile(std::string_view relative, std::string_view bytes) const;
#ifndef _WIN32
    void Link(std::string_view target, std::string_view relative) const;
    void MakeFifo(std::string_view relative) const;
#endif
    // A user folder with a userinfo.txt whose USERS.CFG section holds `value`.
    void AddUser(std::string_view name, std::string_view value) const;
    // Sets DOS attributes given as Samba records them ("0x2"): with the
    // platform's own call on Windows, as user.DOSATTRIB elsewhere; false
    // where the file system keeps no such attributes.
    bool SetDosAttributes(std::string_view relative, std::string_view text) const;

private:
    std::string root_;
};

std::string UserInfo(std::string_view value);

}  // namespace quorvel::testing
