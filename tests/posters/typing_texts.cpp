#include "posters/typing_texts.h"

#include "text/utf8.h"

#include <array>
#include <utility>

namespace ostrelle::testing {

std::string long_mixed_text() {
    std::vector<char32_t> alphabet;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x21, 0x7e}, {0xc0, 0xff}, {0x3b1, 0x3c9}, {0x430, 0x44f}, {0x4e00, 0x4e63}};
    for (const auto& [first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            alphabet.push_back(c);
    std::string text;
    for (std::size_t i = 0; i < 2048; ++i)
        append_utf8(text, alphabet[(i * 7) % alphabet.size()]);
    return text;
}

std::string many_distinct_text() {
    // Every character twice, the second time long after the first, so that its key has changed meanwhile.
    std::string text;
    for (int pass = 0; pass < 2; ++pass)
        for (char32_t c = 0x4e00; c < 0x4e00 + 150; ++c)
            append_utf8(text, c);
    return text;
}

std::string long_cjk_text() {
    std::string text;
    for (char32_t c = 0x4e00; c < 0x4e00 + 2048; ++c)
        append_utf8(text, c);
    return text;
}

std::vector<std::string> consecutive_scans() {
    // Each scan: a few layout characters and six characters from a block of its own.
    const char32_t blocks[] = {0xc0, 0x391, 0x410, 0x5d0, 0x4e10, 0x3041, 0x30a1, 0xac00, 0x100, 0x2190, 0x2200, 0xe01};
    std::vector<std::string> scans;
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        std::string scan = "n" + std::to_string(i) + ":";
        for (char32_t c = blocks[i]; c < blocks[i] + 6; ++c)
            append_utf8(scan, c);
        scans.push_back(scan);
    }
    return scans;
}

std::vector<TextCase> text_cases() {
    std::vector<Post> consecutive;
    for (const std::string& scan : consecutive_scans())
        consecutive.push_back(Post{scan, Suffix::enter});
    return {
        {"Latin1UpperAndLower", {{"Ünïcödé ÀÉÎÕÜ àéîõü ß ÿ Øø Ææ Ñ ñ", Suffix::enter}}, "", UserModifier::none, false},
        {"Symbols", {{"€ ✓ ₿ № ™ ° ± § ¶ ∞ ←", Suffix::enter}}, "", UserModifier::none, false},
        {"Cyrillic", {{"Привет, мир! Ёё Щщ Ъъ Жж", Suffix::enter}}, "", UserModifier::none, false},
        {"Greek", {{"Καλημέρα κόσμε ΑΒΓΔ αβγδ ς", Suffix::enter}}, "", UserModifier::none, false},
        {"Cjk", {{"漢字かなカナ한국어 中文测试", Suffix::enter}}, "", UserModifier::none, false},
        {"CombiningMarks",
         {{"e\u0301 a\u0308 n\u0303 A\u030a o\u0302\u0323", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"MixedWithLayoutCharacters",
         {{"Order #12345: café, naïve, Straße - 10 € (OK) [x]", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"Emoji", {{"scan 😀 ok 🎉", Suffix::enter}}, "", UserModifier::none, true},
        {"ConsecutiveScans", consecutive, "", UserModifier::none, false},
        {"NoSuffixAddsNoKey",
         {{"Ab", Suffix::none}, {"ç", Suffix::none}, {"D!", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"TabSuffixMovesOn", {{"tab→", Suffix::tab}, {"x", Suffix::enter}}, "", UserModifier::none, false},
        {"CapsLockOn",
         {{"Caps: abc ABC äöü ÄÖÜ я Я", Suffix::none}, {".", Suffix::enter}},
         "",
         UserModifier::caps_lock,
         false},
        {"ShiftHeld",
         {{"Shift: abc ABC 123 !@# äÄ", Suffix::none}, {".", Suffix::enter}},
         "",
         UserModifier::shift_held,
         false},
        {"GermanLayout", {{"yz YZ @ äöü ÄÖÜ ß € ^`~ |<>", Suffix::enter}}, "de", UserModifier::none, false},
        {"LongMixedScripts", {{long_mixed_text(), Suffix::enter}}, "", UserModifier::none, false},
        {"MoreCharactersThanSpareKeys", {{many_distinct_text(), Suffix::enter}}, "", UserModifier::none, false},
    };
}

std::string field_reports(const std::vector<Post>& posts) {
    std::string reports;
    std::array<std::string, 2> fields;
    std::size_t field = 0;
    for (const Post& post : posts) {
        fields[field] += post.text;
        if (post.suffix == Suffix::tab)
            field = 1 - field;
        if (post.suffix == Suffix::enter) {
            reports += fields[0] + "|" + fields[1] + "\n";
            fields = {};
            field = 0;
        }
    }
    return reports;
}

} // namespace ostrelle::testing
