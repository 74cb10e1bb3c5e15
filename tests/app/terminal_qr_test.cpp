// The pairing code drawn in a terminal, read back by a real QR reader.
#include "app/terminal_qr.h"

#include "receiver/pairing_code.h"
#include "support/terminal_picture.h"

#include <gtest/gtest.h>

namespace ostrelle {
namespace {

struct DrawnUri {
    const char* name;
    std::string uri;
};

// From the smallest code to the long ones a real pairing gives (versions 1 to 8); odd and even heights both occur.
const DrawnUri CASES[] = {
    {"short text", "ostrelle"},
    {"pairing uri", "ostrelle://pair?v=1&host=192.168.178.23&port=48241&fp=" + std::string(64, 'a') +
                        "&token=Jx0_q3Lr5yTz8wVb2Nc6Md4Kf7Hg9Sa1Pe-QuWoXiYjZ"},
    {"pairing uri on port 0 to 65535 with a long token", "ostrelle://pair?v=1&host=10.255.255.254&port=65535&fp=" +
                                                             std::string(64, '9') + "&token=" + std::string(120, 'T')},
};

TEST(TerminalQr, AReaderDecodesTheDrawingToTheUri) {
    for (const DrawnUri& drawn : CASES) {
        const qrcodegen::QrCode code = pairing_qr_code(drawn.uri);
        const testing::Cells cells = testing::terminal_cells(terminal_qr(code));
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(code.getSize() + 2 * QR_QUIET_ZONE + 1) / 2 * 2) << drawn.name;
        EXPECT_EQ(testing::decode_with_zbar(cells), drawn.uri) << drawn.name;
    }
}

TEST(TerminalQr, KeepsAQuietZoneOfFourLightCellsOnEverySide) {
    for (const DrawnUri& drawn : CASES) {
        const qrcodegen::QrCode code = pairing_qr_code(drawn.uri);
        const testing::Cells cells = testing::terminal_cells(terminal_qr(code));
        const int end = code.getSize() + QR_QUIET_ZONE;
        for (int y = 0; y < static_cast<int>(cells.size()); ++y) {
            for (int x = 0; x < static_cast<int>(cells[y].size()); ++x) {
                const bool inside = x >= QR_QUIET_ZONE && x < end && y >= QR_QUIET_ZONE && y < end;
                if (!inside)
                    ASSERT_FALSE(cells[y][x]) << drawn.name << ": dark cell at " << x << "," << y;
                else
                    ASSERT_EQ(cells[y][x], code.getModule(x - QR_QUIET_ZONE, y - QR_QUIET_ZONE)) << drawn.name;
            }
        }
    }
}

// A terminal's own colours may be light on dark: every line sets black on white itself and resets at its end.
TEST(TerminalQr, EveryLineSetsItsOwnColoursAndResetsThem) {
    const std::string drawing = terminal_qr(pairing_qr_code(CASES[1].uri));
    std::size_t start = 0;
    int lines = 0;
    while (start < drawing.size()) {
        const std::size_t end = drawing.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        const std::string line = drawing.substr(start, end - start);
        EXPECT_TRUE(line.starts_with("\x1b[30;47m")) << "line " << lines;
        EXPECT_TRUE(line.ends_with("\x1b[0m")) << "line " << lines;
        start = end + 1;
        ++lines;
    }
    EXPECT_GT(lines, 10);
}

} // namespace
} // namespace ostrelle
