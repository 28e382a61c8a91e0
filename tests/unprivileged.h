// Running as an ordinary account although the tests run as root, so that
// file permissions hold as for any administrator's account.
#pragma once
#ifndef _WIN32

#include <sys/fsuid.h>
#include <unistd.h>

namespace quorvel::testing {

// The uid and gid that "nobody" has on Debian.
inline constexpr uid_t kNobody = 65534;

// File access as nobody for this thread alone (and the threads it starts
// meanwhile): root's permission to read everything is set aside with it.
class Unprivileged {
public:
    Unprivileged() : root_(::geteuid() == 0) { if (root_) ::setfsuid(kNobody); }
    ~Unprivileged() { if (root_) ::setfsuid(0); }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    bool root_;
};

}  // namespace quorvel::testing

#endif
