#pragma once

#include "posters/suffix.h"

#include <string>
#include <vector>

namespace ostrelle::testing {

// One post of a test: a text and the key after it.
struct Post {
    std::string text;
    Suffix suffix;
};

// A modifier the user holds or has locked while the scan is typed.
enum class UserModifier { none, caps_lock, shift_held };

// The texts every real client must hold exactly, as one table for every desktop.
struct TextCase {
    std::string name;
    std::vector<Post> posts;
    std::string layout; // empty: the desktop's own layout; else an X11 layout name, for example "de"
    UserModifier modifier = UserModifier::none;
    bool emoji = false; // Tk 8.6 cannot hold characters beyond the Basic Multilingual Plane
};
std::vector<TextCase> text_cases();

// What a window of two text fields reports after `posts`: "<first field>|<second field>" and a line feed on each
// Enter, after which both are empty and the first has the focus; Tab moves to the other field.
std::string field_reports(const std::vector<Post>& posts);

// 2048 code points in an order that is easy to get wrong: ASCII of both cases, Latin-1, Greek, Cyrillic and CJK,
// far more distinct characters than a keyboard has spare key codes.
std::string long_mixed_text();
// 300 CJK characters, 150 different ones: four times as many as the spare keys of Xvfb's keymap hold, so their keys
// change again and again.
std::string many_distinct_text();
// 2048 CJK ideographs, each one different.
std::string long_cjk_text();
// Twelve short scans in a row, each with characters none of the others has.
std::vector<std::string> consecutive_scans();

} // namespace ostrelle::testing
