#include "localization/mo_catalog.h"

#include "errors.h"
#include "support/failure_of.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ostrelle {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string UTF8_SOURCE = po_header("UTF-8") + "msgid \"T1\"\nmsgstr \"Größe: {value}\"\n\n"
                                                     "msgid \"T2\"\nmsgstr \"Приём\"\n\n"
                                                     "msgid \"T3\"\nmsgid_plural \"T3s\"\nmsgstr[0] \"one\"\n"
                                                     "msgstr[1] \"many\"\n";

class MoCatalogTest : public ::testing::Test {
protected:
    std::string compiled(const std::string& source) {
        return read_file(compile_catalog(dir.path() / "catalog.mo", source));
    }
    TempDir dir;
};

// The same catalog in the other byte order: every 32-bit number (header and both string tables) reversed.
std::string to_big_endian(std::string bytes) {
    auto reverse_word = [&](std::size_t offset) { std::reverse(bytes.begin() + offset, bytes.begin() + offset + 4); };
    auto little = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (int k = 3; k >= 0; --k)
            value = (value << 8) | static_cast<unsigned char>(bytes[offset + k]);
        return value;
    };
    const std::uint32_t count = little(8);
    const std::uint32_t originals = little(12);
    const std::uint32_t translations = little(16);
    for (std::uint32_t k = 0; k < 2 * count; ++k) {
        reverse_word(originals + 4 * k);
        reverse_word(translations + 4 * k);
    }
    for (std::size_t offset = 0; offset < 28; offset += 4)
        reverse_word(offset);
    return bytes;
}

TEST_F(MoCatalogTest, ReadsTextsOfACompiledUtf8Catalog) {
    const MoCatalog catalog = MoCatalog::parse(compiled(UTF8_SOURCE));
    EXPECT_EQ(catalog.charset(), "utf-8");
    ASSERT_NE(catalog.find("T1"), nullptr);
    EXPECT_EQ(*catalog.find("T1"), "Größe: {value}");
    EXPECT_EQ(*catalog.find("T2"), "Приём");
    EXPECT_EQ(*catalog.find("T3"), "one"); // a plural entry answers with its singular form
    EXPECT_EQ(catalog.find("T4"), nullptr);
    EXPECT_EQ(catalog.find(""), nullptr);
    // The header entry is not one of the messages.
    EXPECT_EQ(catalog.messages().size(), 3u);
    EXPECT_THAT(catalog.header(), HasSubstr("charset=UTF-8"));
}

TEST_F(MoCatalogTest, ReadsBothByteOrders) {
    const std::string little = compiled(UTF8_SOURCE);
    const std::string big = to_big_endian(little);
    ASSERT_NE(big, little);
    EXPECT_EQ(static_cast<unsigned char>(big[0]), 0x95);
    EXPECT_EQ(MoCatalog::parse(big).messages(), MoCatalog::parse(little).messages());
}

TEST_F(MoCatalogTest, RefusesACharsetOtherThanUtf8OrAscii) {
    const std::string latin1 = po_header("ISO-8859-1") + "msgid \"T1\"\nmsgstr \"Gr\xF6\xDF"
                                                         "e\"\n";
    EXPECT_THAT(testing::failure_of([&] { MoCatalog::parse(compiled(latin1)); }),
                AllOf(StartsWith("ValueError: "), HasSubstr("iso-8859-1")));
}

TEST_F(MoCatalogTest, ReadsAsciiAndHoldsItToAscii) {
    EXPECT_EQ(*MoCatalog::parse(compiled(po_header("ASCII") + "msgid \"T1\"\nmsgstr \"plain\"\n")).find("T1"), "plain");
    // Without a header the texts are ASCII, so one byte above 0x7F is an error.
    EXPECT_EQ(MoCatalog::parse(compiled("msgid \"T1\"\nmsgstr \"plain\"\n")).charset(), "ascii");
    EXPECT_THROW(MoCatalog::parse(compiled("msgid \"T1\"\nmsgstr \"Gr\xC3\xB6\xC3\x9F"
                                           "e\"\n")),
                 ValueError);
}

TEST_F(MoCatalogTest, RefusesATextThatIsNotUtf8) {
    // msgfmt refuses such a source, so the compiled text is damaged afterwards: "ö" becomes a lone Latin-1 byte.
    std::string bytes = compiled(UTF8_SOURCE);
    const std::size_t o_umlaut = bytes.find("\xC3\xB6");
    ASSERT_NE(o_umlaut, std::string::npos);
    bytes[o_umlaut] = '\xF6';
    bytes[o_umlaut + 1] = ' ';
    EXPECT_THROW(MoCatalog::parse(bytes), ValueError);
}

TEST_F(MoCatalogTest, EveryTruncationIsAValueError) {
    const std::string bytes = compiled(UTF8_SOURCE);
    ASSERT_NO_THROW(MoCatalog::parse(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(MoCatalog::parse(std::string_view(bytes).substr(0, length)), ValueError) << "length " << length;
}

void put_word(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

struct Corruption {
    const char* name;
    std::size_t offset; // from the start, or, when entry is set, into the table entry of the first message ID
    bool entry;
    std::uint32_t value;
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const Corruption& c) {
    return out << c.name;
}

const Corruption CORRUPTIONS[] = {
    {"BadMagic", 0, false, 0x12345678, "magic"},
    {"FutureRevision", 4, false, 0x00020000, "revision"},
    {"HugeCount", 8, false, 0xFFFFFFFF, "table"},
    {"OriginalsBeyondEnd", 12, false, 0xFFFFFFF0, "table"},
    {"TranslationsBeyondEnd", 16, false, 0x7FFFFFFF, "table"},
    {"StringLengthBeyondEnd", 0, true, 0xFFFFFFFF, "beyond"},
    {"StringOffsetBeyondEnd", 4, true, 0xFFFFFFFE, "beyond"},
    {"StringWithoutNul", 0, true, 1, "NUL"},
};

class MoCorruption : public ::testing::TestWithParam<Corruption> {
protected:
    TempDir dir;
};

TEST_P(MoCorruption, IsAValueErrorThatSaysWhat) {
    std::string bytes = read_file(compile_catalog(dir.path() / "catalog.mo", UTF8_SOURCE));
    const std::uint32_t originals = static_cast<unsigned char>(bytes[12]); // small catalogs: one byte suffices
    // Entry 0 is the header, entry 1 the first message.
    put_word(bytes, GetParam().entry ? originals + 8 + GetParam().offset : GetParam().offset, GetParam().value);
    EXPECT_THAT(testing::failure_of([&] { MoCatalog::parse(bytes); }),
                AllOf(StartsWith("ValueError: "), HasSubstr(GetParam().reason)));
}

INSTANTIATE_TEST_SUITE_P(Table, MoCorruption, ::testing::ValuesIn(CORRUPTIONS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoCatalogTest, RandomDamageNeverGetsPastAValueError) {
    const std::string original = compiled(UTF8_SOURCE);
    std::mt19937 random(20240611);
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        try {
            MoCatalog::parse(bytes);
        } catch (const ValueError&) {
            ++refused;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << error.what();
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(MoCatalogTest, RefusesAMessageIdThatAppearsTwice) {
    std::string bytes = compiled(UTF8_SOURCE);
    const std::size_t second = bytes.find(std::string("T2\0", 3));
    ASSERT_NE(second, std::string::npos);
    bytes[second + 1] = '1';
    EXPECT_THROW(MoCatalog::parse(bytes), ValueError);
}

TEST_F(MoCatalogTest, LoadNamesTheBrokenFileAndFailsOnAMissingOne) {
    const std::filesystem::path file = dir.path() / "broken.mo";
    write_file(file, "not a catalog at all, but long enough to hold a header");
    EXPECT_THAT(testing::failure_of([&] { MoCatalog::load(file); }),
                AllOf(StartsWith("ValueError: "), HasSubstr("broken.mo")));
    EXPECT_THROW(MoCatalog::load(dir.path() / "missing.mo"), OsError);
}

} // namespace
} // namespace ostrelle
