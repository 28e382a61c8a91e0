// libFuzzer target for the backup setting reader over arbitrary bytes. What
// must always hold: a value with no NUL of at most 2047 bytes, counted in
// code page 950 when decoded; valid UTF-8 whenever the file began with a
// byte-order mark; and the same answer however the file is cut into pieces.
#include "ansi_width.h"
#include "backup_setting_reader.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool BeginsWithMark(std::string_view bytes)
{
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE"
           || bytes.substr(0, 2) == "\xFE\xFF";
}

// Pieces whose sizes cycle through `sizes`, as reads of a file might come.
std::string ReadInPieces(std::string_view bytes, std::string_view sizes)
{
    quorvel::BackupSettingReader reader;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        std::size_t size = sizes.empty() ? 1 : 1 + static_cast<unsigned char>(sizes[i % sizes.size()]) % 64;
        if (reader.Feed(bytes.substr(at, size)))
            break;
        at += size;
    }
    return reader.Finish();
}

// The bytes valid UTF-8 takes in the profile reader's buffer.
std::size_t AnsiBytes(std::string_view utf8)
{
    std::size_t width = 0;
    for (std::size_t at = 0; at < utf8.size();)
        width += quorvel::AnsiWidth(quorvel::DecodeUtf8At(utf8, at));
    return width;
}

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string value = quorvel::ParseBackupSetting(bytes);
    Require(value.find('\0') == std::string::npos);
    if (BeginsWithMark(bytes)) {
        Require(quorvel::IsValidUtf8(value));
        Require(AnsiBytes(value) <= quorvel::kMaxBackupSettingBytes);
    } else {
        Require(value.size() <= quorvel::kMaxBackupSettingBytes);
    }
    // The last bytes double as the piece sizes, so the fuzzer explores both.
    Require(ReadInPieces(bytes, bytes.substr(size > 8 ? size - 8 : 0)) == value);
    Require(ReadInPieces(bytes, {}) == value);
    return 0;
}
