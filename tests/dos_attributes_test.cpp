// Decoding DOS attributes from the extended attributes that Samba, ksmbd,
// ntfs-3g, ntfs3 and the kernel's SMB client expose.
#include "dos_attributes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::os {
namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string value;
    for (int byte : bytes)
        value += static_cast<char>(byte);
    return value;
}

// Bytes written as hex digits, as `setfattr -v 0x...` takes them.
std::string Hex(std::string_view digits)
{
    std::string value;
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2)
        value += static_cast<char>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16));
    return value;
}

std::string Repeated(std::string_view part, int times)
{
    std::string value;
    for (int i = 0; i < times; ++i)
        value += part;
    return value;
}

// A time, as the records hold.
const std::string kTime = "00c0f4b02c6fdb01";

// What smbd 4.17 itself writes for `setmode NAME +h` on a folder: empty
// text, its NUL and a pad byte; version 5 and the union level 5; valid
// fields 0x11, attributes 0x12, the creation time.
const std::string kSambaHidden = Hex("0000" "0500" "0500" "0000" "11000000" "12000000" + kTime);

// Version 2 up to its name: flags, attributes 0x12, EA size, size,
// allocation size and three times.
const std::string kVersion2 = Hex("0000" "0200" "0200" "0000" "00000000" "12000000" "00000000" + Repeated(kTime, 5));

struct DecodeCase {
    const char* name;
    std::string value;
    std::optional<std::uint32_t> attributes;
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeDosAttribTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDosAttribTable, GivesTheAttributesSmbdShows)
{
    EXPECT_EQ(DecodeDosAttrib(GetParam().value), GetParam().attributes);
}

// Each answer is what a real smbd (Debian's 4.17) shows for the value.
INSTANTIATE_TEST_SUITE_P(
    Text, DecodeDosAttribTable,
    ::testing::Values(
        DecodeCase{"Hidden", "0x2", 0x2}, DecodeCase{"DirectoryHidden", "0x22", 0x22},
        DecodeCase{"UpperCasePrefix", "0X16", 0x16}, DecodeCase{"WithoutPrefix", "22", 0x22},
        DecodeCase{"WithItsNul", "0x22" + Bytes({0x00}), 0x22}, DecodeCase{"TrailingBlank", "0x12 ", 0x12},
        DecodeCase{"LeadingBlanks", "\t\v\f\r\n 0x12", 0x12}, DecodeCase{"TrailingNewline", "0x12\n", 0x12},
        DecodeCase{"TrailingJunk", "0x12junk", 0x12}, DecodeCase{"TrailingHighByte", "0x12\xff", 0x12},
        DecodeCase{"Plus", "+0x12", 0x12}, DecodeCase{"Over32BitsCut", "0x100000012", 0x12},
        DecodeCase{"SixtyFourBitsCut", "0xffffffffffffff02", 0xffffff02},
        DecodeCase{"Over64BitsEveryBit", "0x1ffffffffffffff02", 0xffffffff},
        DecodeCase{"Negative", "-0x2", 0xfffffffe}, DecodeCase{"BlankThenNegative", " -0x10", 0xfffffff0},
        DecodeCase{"NegativeOver32Bits", "-0x100000010", 0xfffffff0},
        DecodeCase{"PrefixAlone", "0x", 0x0}, DecodeCase{"PrefixThenNoDigit", "0xg2", 0x0},
        DecodeCase{"PrefixTwice", "0x0x12", 0x0},
        DecodeCase{"LongestRead", std::string(kMaxAttributeValue - 1, '0') + "2", 0x2},
        DecodeCase{"TooLongIgnored", std::string(kMaxAttributeValue, '0') + "2", std::nullopt},
        DecodeCase{"HugeIgnored", std::string(100000, '0') + "2", std::nullopt},
        // No digit read: smbd's answer is undefined, and has been system (often
        // hidden, read-only and offline too) in every run seen.
        DecodeCase{"Letters", "zz", kDosSystem}, DecodeCase{"Blanks", "   ", kDosSystem},
        DecodeCase{"TwoSigns", "+-0x12", kDosSystem}, DecodeCase{"TwoMinus", "--12", kDosSystem},
        DecodeCase{"PlusLetter", "+x12", kDosSystem}, DecodeCase{"LetterFirst", "g12", kDosSystem},
        DecodeCase{"XAlone", "x", kDosSystem}, DecodeCase{"HighByteFirst", "\xff" "0x12", kDosSystem},
        DecodeCase{"NulAlone", Bytes({0x00}), kDosSystem},
        // An empty value smbd ignores: a plain folder.
        DecodeCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Record, DecodeDosAttribTable,
    ::testing::Values(
        DecodeCase{"SambaHidden", kSambaHidden, 0x12},
        DecodeCase{"SambaPlain", Hex("00000500050000001100000010000000df46189d868fdd01"), 0x10},
        // The level follows the version at once, wherever the text ends.
        DecodeCase{"LevelAfterVersionAt4", "zz" + Hex("0000" "0500" "0500" "11000000" "12000000" + kTime), 0x12},
        DecodeCase{"LevelAfterVersionAt6", "0x10" + Hex("0000" "0500" "0500" "0000" "11000000" "12000000" + kTime),
                   0x12},
        DecodeCase{"LevelAlignedTo4Rejected",
                   "0x10" + Hex("0000" "0500" "0000" "05000000" "11000000" "12000000" + kTime), std::nullopt},
        // Where text and record disagree, the record holds.
        DecodeCase{"RecordOverText", "0x12" + Hex("0000" "0500" "0500" "0000" "11000000" "10000000" + kTime), 0x10},
        DecodeCase{"Version1AttributesFirst", Hex("0000" "0100" "0100" "0000" "12000000" "00000000" +
                                                  Repeated(kTime, 4)), 0x12},
        DecodeCase{"Version1Cut", Hex("0000" "0100" "0100" "0000" "12000000" "00000000" + Repeated(kTime, 3)),
                   std::nullopt},
        DecodeCase{"Version2", kVersion2 + "name" + Bytes({0x00}), 0x12},
        DecodeCase{"Version2NameWithoutNul", kVersion2 + "A", 0x12},
        DecodeCase{"Version2EmptyName", kVersion2 + Bytes({0x00}), 0x12},
        DecodeCase{"Version2NameThenBytes", kVersion2 + Hex("4100ff"), 0x12},
        DecodeCase{"Version2NameUtf8", kVersion2 + Hex("c3a9e282acefbfbff0908080"), 0x12},
        DecodeCase{"Version2WithoutName", kVersion2, std::nullopt},
        DecodeCase{"Version2NameNotUtf8", kVersion2 + Hex("fffe00"), std::nullopt},
        DecodeCase{"Version2NameLoneContinuation", kVersion2 + Hex("80"), std::nullopt},
        DecodeCase{"Version2NameCut", kVersion2 + Hex("41c3"), std::nullopt},
        DecodeCase{"Version2NameOverlong", kVersion2 + Hex("c080"), std::nullopt},
        DecodeCase{"Version2NameOverlong3", kVersion2 + Hex("e080af"), std::nullopt},
        DecodeCase{"Version2NameSurrogate", kVersion2 + Hex("eda080"), std::nullopt},
        DecodeCase{"Version2NamePastUnicode", kVersion2 + Hex("f4908080"), std::nullopt},
        DecodeCase{"Version3", Hex("0000" "0300" "0300" "0000" "00000000" "12000000" "00000000" +
                                   Repeated(kTime, 4)), 0x12},
        DecodeCase{"Version3Cut", Hex("0000" "0300" "0300" "0000" "01000000" "12000000" "00000000" +
                                      Repeated(kTime, 3)), std::nullopt},
        DecodeCase{"KsmbdVersion4", Hex("0000" "0400" "0400" "0000" "11000000" "12000000" + kTime + kTime), 0x12},
        DecodeCase{"Version4Cut", Hex("0000" "0400" "0400" "0000" "11000000" "12000000" + kTime), std::nullopt},
        DecodeCase{"ValidFieldsNotLookedAt", Hex("0000" "0500" "0500" "0000" "00000000" "12000000" + kTime), 0x12},
        DecodeCase{"PaddingNotZero", Hex("00ff" "0500" "0500" "ffff" "11000000" "12000000" + kTime), 0x12},
        DecodeCase{"BytesAfterRecord", kSambaHidden + Hex("aabbccdd"), 0x12},
        DecodeCase{"Version5Cut", kSambaHidden.substr(0, kSambaHidden.size() - 4), std::nullopt},
        DecodeCase{"VersionsDisagree", Hex("0000" "0500" "0400" "0000" "11000000" "12000000" + kTime + kTime),
                   std::nullopt},
        DecodeCase{"Version0", Hex("0000" "0000" "0000" "0000" "11000000" "12000000" + Repeated(kTime, 3)),
                   std::nullopt},
        DecodeCase{"Version6", Hex("0000" "0600" "0600" "0000" "11000000" "12000000" + Repeated(kTime, 3)),
                   std::nullopt},
        DecodeCase{"VersionFFFFWithText", "0x12" + Hex("0000" "ffff" "ffff" "0000" "12000000" + Repeated(kTime, 4)),
                   std::nullopt},
        // Bytes after the text's NUL that make no record: the whole value is rejected.
        DecodeCase{"StrayByteAfterText", "0x2" + Hex("0005"), std::nullopt},
        DecodeCase{"StrayBytesAfterText", "0x12" + Hex("00414243"), std::nullopt},
        DecodeCase{"TextAndVersionsOnly", "0x2" + Hex("0005000500"), std::nullopt},
        DecodeCase{"LongestRead", kSambaHidden + std::string(kMaxAttributeValue - kSambaHidden.size(), '\0'), 0x12},
        DecodeCase{"TooLongIgnored", kSambaHidden + std::string(kMaxAttributeValue + 1 - kSambaHidden.size(), '\0'),
                   std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A value cut short, as a reader may get it: once past the text's NUL it
// counts only when the whole record is there. Each prefix sits in a buffer
// of its exact size, so that a read past it shows under AddressSanitizer.
TEST(DecodeDosAttrib, ARecordCutShortCountsForNothing)
{
    struct Whole {
        std::string value;
        std::size_t recordEnd;
    };
    for (const auto& whole : {Whole{kSambaHidden, 24},
                              Whole{"0x2" + Hex("00" "0100" "0100" "12000000" "00000000" + Repeated(kTime, 4)), 48},
                              Whole{kVersion2 + "name" + Bytes({0x00}), 61}}) {
        ASSERT_EQ(DecodeDosAttrib(whole.value), 0x12u);
        const std::size_t textEnd = whole.value.find('\0');
        for (std::size_t size = textEnd + 2; size <= whole.value.size(); ++size) {
            auto buffer = std::make_unique<char[]>(size);
            whole.value.copy(buffer.get(), size);
            const auto got = DecodeDosAttrib(std::string_view(buffer.get(), size));
            EXPECT_EQ(got, size >= whole.recordEnd ? std::optional<std::uint32_t>(0x12) : std::nullopt) << size;
        }
    }
}

TEST(DecodeLittleEndian32, ExactlyFourBytesLeastSignificantFirst)
{
    struct Case {
        std::string value;
        std::optional<std::uint32_t> attributes;
    };
    for (const auto& c : {Case{Bytes({0x12, 0x00, 0x00, 0x00}), 0x12},  // ntfs-3g's system.ntfs_attrib
                          Case{Bytes({0x00, 0x00, 0x00, 0x12}), 0x12000000},  // its _be twin, not ours
                          Case{Bytes({0x26, 0x01, 0x02, 0x80}), 0x80020126},
                          Case{Bytes({0x12, 0x00, 0x00}), std::nullopt},
                          Case{Bytes({0x12, 0x00, 0x00, 0x00, 0x00}), std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(DecodeLittleEndian32(c.value), c.attributes) << ::testing::PrintToString(c.value);
}

TEST(IsHiddenOrSystem, EitherBitHides)
{
    for (std::uint32_t hides : {0x2u, 0x4u, 0x6u, 0x12u, 0x14u, 0x36u, 0xFFFFFFFFu})
        EXPECT_TRUE(IsHiddenOrSystem(hides)) << std::hex << hides;
    for (std::uint32_t shows : {0x0u, 0x1u, 0x10u, 0x20u, 0x30u, 0x2000u, ~0x6u})
        EXPECT_FALSE(IsHiddenOrSystem(shows)) << std::hex << shows;
}

}  // namespace
}  // namespace quorvel::os
