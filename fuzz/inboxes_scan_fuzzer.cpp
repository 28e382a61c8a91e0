// libFuzzer target for the Inboxes scan over directory trees made from the
// input. Each entry of the input is a kind byte and a name ended by '/':
// what must hold is that exactly the visible folders (and links to them) are
// listed, each once, whatever the names.
#include "backup_gathering.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

enum class Kind { Folder, File, LinkToFolder, DanglingLink, Fifo, HiddenFolder, Count };

struct Tree {
    std::string root;
    std::vector<std::string> visible;
};

bool Make(const std::string& path, Kind kind, const std::string& firstFolder)
{
    switch (kind) {
    case Kind::Folder:
    case Kind::HiddenFolder:
        return ::mkdir(path.c_str(), 0755) == 0;
    case Kind::File: {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::close(fd) == 0;
    }
    case Kind::LinkToFolder:
        return !firstFolder.empty() && ::symlink(firstFolder.c_str(), path.c_str()) == 0;
    case Kind::DanglingLink:
        return ::symlink("nowhere", path.c_str()) == 0;
    default:
        return ::mkfifo(path.c_str(), 0600) == 0;
    }
}

Tree MakeTree(std::string_view input)
{
    char pattern[] = "/tmp/quorvel-scan-fuzz-XXXXXX";
    Tree tree {::mkdtemp(pattern) ? pattern : "", {}};
    std::string firstFolder;
    while (!tree.root.empty() && input.size() >= 2) {
        auto kind = static_cast<Kind>(static_cast<unsigned char>(input[0]) % static_cast<int>(Kind::Count));
        std::size_t end = std::min(input.find('/', 1), input.size());
        std::string name(input.substr(1, end - 1));
        input.remove_prefix(std::min(end + 1, input.size()));
        name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
        if (name.empty() || name.size() > 255 || name == "." || name == "..")
            continue;
        std::string path = tree.root + "/" + name;
        if (!Make(path, kind, firstFolder))
            continue;  // a name taken twice keeps its first kind
        // Where the file system keeps no DOS attributes, the folder stays visible.
        bool hidden = name[0] == '.'
                      || (kind == Kind::HiddenFolder
                          && ::setxattr(path.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0);
        bool folder = kind == Kind::Folder || kind == Kind::LinkToFolder || kind == Kind::HiddenFolder;
        if (kind == Kind::Folder && firstFolder.empty())
            firstFolder = path;
        if (folder && !hidden)
            tree.visible.push_back(name);
    }
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tree tree = MakeTree({reinterpret_cast<const char*>(data), size});
    if (tree.root.empty())
        return 0;
    std::string dir = tree.root;
    std::vector<std::string> names;
    if (!quorvel::ListUserFolders(dir, names).ok() || dir != tree.root + "/")
        std::abort();
    std::sort(names.begin(), names.end());
    std::sort(tree.visible.begin(), tree.visible.end());
    if (names != tree.visible)
        std::abort();
    std::error_code ignored;
    std::filesystem::remove_all(tree.root, ignored);
    return 0;
}
