// Makes an Inboxes directory of N users for the benchmarks: realistic
// userinfo.txt files (sections around USERS.CFG, CRLF lines, values of 100
// to 900 bytes), some users without a file, some with an empty value, a few
// hidden folders and plain files.
//   make_inboxes DIR N
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True only when one write took all the bytes and the close succeeded. The close comes first in
// the return expression, so the descriptor is given back after a short write too. An existing file
// is truncated, which lets a second run replace what the first one wrote.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string SettingValue(std::mt19937& random, std::size_t user)
{
    // The fixed part of the value is at most 65 bytes, 45 plus up to 20 digits, so it stays below
    // the smallest target and words always follow it.
    std::uniform_int_distribution<std::size_t> length(100, 900);
    std::string value = "Signature=User " + std::to_string(user) + "|Forward=|Quota=500MB|Filters=";
    std::size_t target = length(random);
    static const char* words[] = {"inbox", "archive", "spam", "\xA4\x6A\xAE\x61", "move", "keep", "reply"};
    while (value.size() < target)
        value += std::string(words[random() % 7]) + ",";
    value.resize(target);
    // A cut after \xA4 leaves that byte last; it is replaced in place, so the length stays at
    // target. The second bytes, 0x6A and 0x61, are below 0x81, so a whole pair is kept.
    if (static_cast<unsigned char>(value.back()) >= 0x81)
        value.back() = 'x';  // no half character at the end
    return value;
}

std::string UserInfo(std::mt19937& random, std::size_t user, bool emptyValue)
{
    std::string text = "[GENERAL]\r\nFULLNAME=User " + std::to_string(user) +
                       "\r\nCREATED=2019-03-04 10:22:31\r\nLASTLOGIN=2024-11-30 08:01:12\r\nLANGUAGE=950\r\n"
                       "[QUOTA]\r\nLIMIT=512000\r\nUSED=" + std::to_string(random() % 512000) + "\r\n"
                       "[USERS.CFG]\r\nVERSION=3\r\nFLAGS=0x0031\r\n";
    text += "BACKUPSETTING=" + (emptyValue ? std::string() : SettingValue(random, user)) + "\r\n";
    text += "RESTORED=0\r\n[FORWARD]\r\nTO=\r\nKEEPCOPY=1\r\n[AUTOREPLY]\r\nENABLED=0\r\nTEXT=\r\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: make_inboxes DIR N\n");
        return 2;
    }
    std::string dir = argv[1];
    std::size_t users = std::strtoull(argv[2], nullptr, 10);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_inboxes: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    // With the fixed seed, runs with the same N and standard library write the same files, as long
    // as the order of the draws is kept.
    std::mt19937 random(20261218);
    // With N = 1000, users 7, 57 up to 957 get no file (20 of them), 13, 63 up to 963 an empty
    // value (20 more), and 999 a hidden folder.
    for (std::size_t i = 0; i < users; ++i) {
        std::string folder = dir + "/user" + std::to_string(i);
        if (i % 1000 == 999)
            folder = dir + "/.hidden" + std::to_string(i);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "make_inboxes: cannot create %s: %s\n", folder.c_str(), std::strerror(errno));
            return 1;
        }
        if (i % 50 == 7)
            continue;  // a user without userinfo.txt
        if (!WriteFile(folder + "/userinfo.txt", UserInfo(random, i, i % 50 == 13))) {
            std::fprintf(stderr, "make_inboxes: cannot write in %s: %s\n", folder.c_str(), std::strerror(errno));
            return 1;
        }
        // 500 % 50 is 0, so the skip above never passes over this file.
        if (i % 1000 == 500)
            WriteFile(dir + "/notes" + std::to_string(i) + ".txt", "a plain file\r\n");
    }
    return 0;
}
