#include "backup_setting_reader.h"

namespace quorvel {

bool BackupSettingReader::Feed(std::string_view piece)
{
    std::string_view text = decoder_.Decode(piece);
    parser_.SetDecoded(decoder_.Decodes());
    return parser_.Feed(text);
}

std::string BackupSettingReader::Finish()
{
    std::string_view text = decoder_.Finish();
    parser_.SetDecoded(decoder_.Decodes());
    parser_.Feed(text);
    return parser_.Finish();
}

std::string ParseBackupSetting(std::string_view fileBytes)
{
    BackupSettingReader reader;
    reader.Feed(fileBytes);
    return reader.Finish();
}

}  // namespace quorvel
