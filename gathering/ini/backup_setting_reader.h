// Reading BACKUPSETTING from the bytes of a userinfo.txt: the byte-order-mark
// decoding and the INI parser put together. No I/O: the file-system layer,
// the tests and the fuzzers feed it.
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
    bool Feed(std::string_view piece);
    std::string Finish();

private:
    BomDecoder decoder_;
    BackupSettingParser parser_;
};

// The answer for a whole file held in memory.
std::string ParseBackupSetting(std::string_view fileBytes);

}  // namespace quorvel
