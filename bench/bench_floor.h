// The floor the gathering is measured against: the plainest loops over the
// same directory that touch what the gathering must touch.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::bench {

// readdir over the directory, looking at each entry's type.
std::size_t ReaddirLoop(const std::string& dir);

// readdir, reading the DOS attributes (user.DOSATTRIB) of each folder, as
// a scan must where Samba or Wine keep hidden and system bits.
std::size_t ReaddirAndAttributesLoop(const std::string& dir);

// readdir, then open + read + close of every folder's userinfo.txt.
std::size_t ReadEveryUserInfo(const std::string& dir);

// The same with each folder's DOS attributes read first, as a restore must:
// the serial floor of a scan followed by a collection.
std::size_t ReadEveryUserInfoWithAttributes(const std::string& dir);

}  // namespace quorvel::bench
