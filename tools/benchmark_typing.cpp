// Characters per second as real clients receive them: each text is posted with Enter into a Tk entry, xterm (cat
// into a file), a GTK 3 entry (zenity), a Qt line edit and a page's text field in Chromium and in Firefox on a private
// Xvfb, and the clock stops when the client shows the whole text. Also prints how many spare key codes Xvfb's default
// keymap offers.
// Usage: benchmark_typing [--window-manager] [--loaded] [--runs N] [CLIENT...]
//   --loaded: two busy processes keep the processors loaded meanwhile; CLIENT: tk, xterm, gtk, qt, chromium, firefox
//   (all when none is named).
#include "posters/typing_texts.h"
#include "posters/x11/text_clients.h"
#include "posters/x11/x11_desktop.h"
#include "posters/x11/x11_key_poster.h"
#include "text/utf8.h"
#include "tool_arguments.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ostrelle;
using testing::ClientKind;
using testing::TextClient;

namespace {

constexpr auto RECEIVE_TIMEOUT = std::chrono::seconds(300);
constexpr auto CLIENT_SETTLE = std::chrono::seconds(1);

struct Text {
    const char* name;
    std::string text;
};

// Key codes that give no keysym and are no modifier: what the poster can borrow.
int spare_key_codes(const std::string& display_name) {
    X11Display display(display_name);
    Display* const x = display.get();
    std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> xkb(XkbGetMap(x, XkbKeySymsMask, XkbUseCoreKbd),
                                                          [](XkbDescPtr d) { XkbFreeKeyboard(d, 0, True); });
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> modifiers(XGetModifierMapping(x), XFreeModifiermap);
    int spare = 0;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const bool modifier = std::find(modifiers->modifiermap, modifiers->modifiermap + 8 * modifiers->max_keypermod,
                                        code) != modifiers->modifiermap + 8 * modifiers->max_keypermod;
        if (XkbKeyNumSyms(xkb.get(), code) == 0 && !modifier)
            ++spare;
    }
    return spare;
}

std::string accented_latin() {
    const std::string phrase = "Crème brûlée à la façon de Noël, Ærøskøbing, Äpfel & Öl für Jürgen, señor Núñez. ";
    std::string text;
    while (count_code_points(text) + count_code_points(phrase) <= 512)
        text += phrase;
    return text;
}

} // namespace

int main(int argc, char** argv) {
    bool window_manager = false, loaded = false;
    int runs = 5;
    std::vector<ClientKind> kinds;
    const ClientKind all[] = {ClientKind::qt, ClientKind::gtk,      ClientKind::xterm,
                              ClientKind::tk, ClientKind::chromium, ClientKind::firefox};
    constexpr const char* USAGE = "usage: benchmark_typing [--window-manager] [--loaded] [--runs N] [CLIENT...]\n"
                                  "  CLIENT: tk, xterm, gtk, qt, chromium, firefox (all when none is named)\n";
    for (int i = 1; i < argc; ++i) {
        if (ostrelle::tools::is_help(argv[i])) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--window-manager") == 0) {
            window_manager = true;
        } else if (std::strcmp(argv[i], "--loaded") == 0) {
            loaded = true;
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            const std::optional<int> count = i + 1 < argc ? ostrelle::tools::count_argument(argv[++i]) : std::nullopt;
            if (!count)
                return ostrelle::tools::refuse_argument("benchmark_typing", "--runs needs a whole number of at least 1",
                                                        USAGE);
            runs = *count;
        } else {
            const auto named = std::find_if(std::begin(all), std::end(all), [&](ClientKind kind) {
                std::string name = testing::client_name(kind);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                return name == argv[i];
            });
            if (named == std::end(all)) {
                return ostrelle::tools::refuse_argument("benchmark_typing", std::string("unknown argument ") + argv[i],
                                                        USAGE);
            }
            kinds.push_back(*named);
        }
    }
    if (kinds.empty())
        kinds.assign(std::begin(all), std::end(all));
    const std::vector<Text> texts = {{"13-digit barcode", "4006381333931"},
                                     {"accented Latin", accented_latin()},
                                     {"2048 mixed scripts", testing::long_mixed_text()},
                                     {"2048 CJK", testing::long_cjk_text()}};
    try {
        testing::X11Desktop desktop(window_manager, loaded);
        std::printf("spare key codes on the default keymap: %d\n", spare_key_codes(desktop.display()));
        std::printf("%-8s %-20s %6s %12s %14s %s\n", "client", "text", "chars", "median ms", "chars/s", "exact");
        for (const ClientKind kind : kinds) {
            if (const auto missing = testing::client_missing(kind)) {
                std::printf("%-8s skipped: %s\n", testing::client_name(kind).c_str(), missing->c_str());
                continue;
            }
            X11KeyPoster poster(desktop.display());
            std::unique_ptr<TextClient> client;
            for (const Text& text : texts) {
                const std::u32string decoded = decode_code_points(text.text); // as the receiver hands it to the poster
                const std::size_t characters = decoded.size();
                const int repeat = characters > 1000 ? std::min(runs, 3) : runs; // long texts take seconds each
                std::vector<double> times;
                int exact = 0;
                for (int run = 0; run < repeat; ++run) {
                    if (!client) {
                        client = std::make_unique<TextClient>(kind, desktop);
                        std::this_thread::sleep_for(CLIENT_SETTLE); // not the client's start-up in the figure
                    }
                    const std::vector<testing::Post> posts{{text.text, Suffix::enter}};
                    const std::string expected = TextClient::expected(kind, posts);
                    const auto start = std::chrono::steady_clock::now();
                    poster.post(decoded, Suffix::enter);
                    const std::string shown = client->shown(expected.size(), RECEIVE_TIMEOUT);
                    times.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    exact += shown == expected;
                    if (!TextClient::survives_enter(kind))
                        client.reset();
                }
                std::sort(times.begin(), times.end());
                const double median = times[times.size() / 2];
                std::printf("%-8s %-20s %6zu %12.1f %14.0f %d/%d\n", testing::client_name(kind).c_str(), text.name,
                            characters, median, 1000.0 * static_cast<double>(characters) / median, exact, repeat);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark_typing: %s\n", error.what());
        return 1;
    }
    return 0;
}
