/*
 * Pushes what the decoder still holds through the parser before asking for the answer, so a
 * cut-off ending counts.
 */
#include "backup_setting_reader.h"

namespace quorvel {

std::string BackupSettingReader::Finish()
{
    parser_.Feed(decoder_.Finish());
    return parser_.Finish();
}

std::string ParseBackupSetting(std::string_view fileBytes)
{
    BackupSettingReader reader;
    reader.Feed(fileBytes);
    return reader.Finish();
}

}  // namespace quorvel
