// Decoding DOS attributes from the extended attributes that Samba, ksmbd,
// ntfs-3g, ntfs3 and the kernel's SMB client expose.
#include "dos_attributes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace quorvel::os {
namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string value;
    for (int byte : bytes)
        value += static_cast<char>(byte);
    return value;
}

// A creation time, as the records end with.
const std::string kTime = Bytes({0x00, 0x3c, 0x6f, 0x2b, 0x7e, 0x6f, 0xdb, 0x01});

// Samba 4's version 5 record of a hidden folder (0x12): empty text, its NUL
// padded to 2; version 5 as 16 and as 32 bits; valid fields 0x11, attributes.
const std::string kSambaVersion5 =
    Bytes({0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00}) + kTime;

// ksmbd's version 4: valid fields, attributes, then two times.
const std::string kKsmbdVersion4 =
    Bytes({0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00}) + kTime +
    kTime;

// Version 3 keeps the attributes as text too; "0x22" and its NUL take 5
// bytes, padded to 6, so the version sits at 6 and its 32-bit copy at 8.
const std::string kSambaVersion3 =
    "0x22" + Bytes({0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}) +
    kTime;

// "0x6" and its NUL take 4 bytes: the version at 4, padding to 8. The
// record says 0x16, so that a misread record cannot hide behind the text.
const std::string kSambaVersion3EvenText =
    "0x6" + Bytes({0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00,
                   0x00}) +
    kTime;

// Version 1 puts the attributes first (0x06 here), then the EA size (0).
const std::string kSambaVersion1 =
    Bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) + kTime +
    kTime;

std::string PaddedTo(std::string value, std::size_t size)
{
    value.resize(size, '\0');
    return value;
}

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

TEST_P(DecodeDosAttribTable, GivesTheAttributes)
{
    EXPECT_EQ(DecodeDosAttrib(GetParam().value), GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeDosAttribTable,
    ::testing::Values(
        DecodeCase{"TextHidden", "0x2", 0x2}, DecodeCase{"TextDirectoryHidden", "0x22", 0x22},
        DecodeCase{"TextArchive", "0x20", 0x20}, DecodeCase{"TextUpperCasePrefix", "0X16", 0x16},
        DecodeCase{"TextWithoutPrefix", "22", 0x22}, DecodeCase{"TextWithItsNul", "0x22" + Bytes({0x00}), 0x22},
        DecodeCase{"TextGarbage", "none", std::nullopt}, DecodeCase{"TextPrefixOnly", "0x", std::nullopt},
        DecodeCase{"TextTrailingSpace", "0x22 ", std::nullopt},
        DecodeCase{"TextNegative", "-0x2", std::nullopt},
        DecodeCase{"TextOver32Bits", "0x100000002", std::nullopt}, DecodeCase{"Empty", "", std::nullopt},
        DecodeCase{"SambaVersion5", kSambaVersion5, 0x12}, DecodeCase{"KsmbdVersion4", kKsmbdVersion4, 0x14},
        DecodeCase{"SambaVersion3", kSambaVersion3, 0x22},
        DecodeCase{"SambaVersion3EvenText", kSambaVersion3EvenText, 0x16},
        DecodeCase{"SambaVersion1AttributesFirst", kSambaVersion1, 0x06},
        // Where text and record disagree, the record holds.
        DecodeCase{"Version3RecordOverText", "0x20" + Bytes({0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,
                                                             0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}) + kTime,
                   0x22},
        DecodeCase{"UnknownVersion2", Bytes({0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,
                                             0x12, 0x00, 0x00, 0x00}) + kTime,
                   std::nullopt},
        DecodeCase{"UnknownVersionFallsBackToText", "0x2" + Bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                                                                   0x00, 0x00, 0x00, 0x00, 0x00}),
                   0x2},
        DecodeCase{"VersionsDisagree", Bytes({0x00, 0x00, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,
                                              0x12, 0x00, 0x00, 0x00}) + kTime,
                   std::nullopt},
        DecodeCase{"ShortBinary", Bytes({0x00, 0x00, 0x05, 0x00, 0x05, 0x00}), std::nullopt},
        DecodeCase{"CutInsideAttributes", kSambaVersion5.substr(0, 14), std::nullopt},
        DecodeCase{"CutVersion3KeepsText", kSambaVersion3.substr(0, 12), 0x22},
        DecodeCase{"LongestReadable", PaddedTo(kSambaVersion5, kMaxAttributeValue), 0x12},
        DecodeCase{"OverLong", PaddedTo(kSambaVersion5, kMaxAttributeValue + 1), std::nullopt},
        DecodeCase{"HugeText", std::string(100000, '0') + "2", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A prefix is what a reader gets from a value cut short: it may decode to
// the text or to nothing, and to the full value only once the attributes are
// all there. Each prefix sits in a buffer of its exact size, so that a read
// past it shows under AddressSanitizer.
TEST(DecodeDosAttrib, EveryPrefixOfABinaryValueIsSafe)
{
    struct Valid {
        std::string value;
        std::size_t attributesEnd;
        std::optional<std::uint32_t> text;
    };
    for (const auto& valid : {Valid{kSambaVersion5, 16, std::nullopt}, Valid{kKsmbdVersion4, 16, std::nullopt},
                              Valid{kSambaVersion3, 20, 0x22}, Valid{kSambaVersion3EvenText, 20, 0x6},
                              Valid{kSambaVersion1, 12, std::nullopt}}) {
        const auto full = DecodeDosAttrib(valid.value);
        ASSERT_TRUE(full.has_value());
        const std::size_t textEnd = valid.value.find('\0');
        for (std::size_t size = 0; size <= valid.value.size(); ++size) {
            auto buffer = std::make_unique<char[]>(size);
            valid.value.copy(buffer.get(), size);
            const auto got = DecodeDosAttrib(std::string_view(buffer.get(), size));
            if (size >= valid.attributesEnd) {
                EXPECT_EQ(got, full) << size;
            } else if (size > textEnd) {
                EXPECT_EQ(got, valid.text) << size;
            }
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
