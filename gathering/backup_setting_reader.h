// Reading BACKUPSETTING from a userinfo.txt: the byte-order-mark decoding and
// the INI parser put together, over a file or over bytes in memory.
#pragma once

#include "backup_setting_parser.h"
#include "bom_decoder.h"

#include <string>
#include <string_view>

namespace quorvel {

// Feed the file's bytes in pieces of any size; the answer does not depend on
// how they are cut.
class BackupSettingReader {
public:
    // Returns true once the answer is known and reading may stop.
    bool Feed(std::string_view piece) { return parser_.Feed(decoder_.Decode(piece)); }
    std::string Finish();

private:
    BomDecoder decoder_;
    BackupSettingParser parser_;
};

// The answer for a whole file held in memory.
std::string ParseBackupSetting(std::string_view fileBytes);

// How reading a userinfo.txt went, for callers that must say why nothing came.
struct SettingFileStatus {
    enum class Kind { Read, NotRegularFile, CannotOpen };
    Kind kind = Kind::Read;
    int error = 0;  // errno of a failed open, or of a read cut short
};

// The value of BACKUPSETTING in section USERS.CFG of the file at `path`; the
// empty text when the file, the section or the key is absent or unreadable.
// Only a regular file is read; opening never blocks.
std::string ReadBackupSetting(const std::string& path);
std::string ReadBackupSetting(const std::string& path, SettingFileStatus& status);

}  // namespace quorvel
