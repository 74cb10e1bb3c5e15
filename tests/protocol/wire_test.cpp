#include "protocol/wire.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "protocol/json_reader.h"
#include "protocol/memory_stream.h"
#include "support/failure_of.h"
#include "text/utf8.h"

namespace ostrelle {
namespace {

// --- LineReader -------------------------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::size_t> chunks;
    std::size_t limit;
    std::vector<std::string> lines; // expected results of successive read_line calls
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, ReadsLinesInOrder) {
    const LineCase& c = GetParam();
    MemoryStream stream(c.input, c.chunks);
    LineReader reader(stream);
    for (const std::string& expected : c.lines)
        EXPECT_EQ(reader.read_line(c.limit), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Values(LineCase{"EmptyStream", "", {}, 16, {"", ""}},
                      LineCase{"TwoLinesOneChunk", "a\nbc\n", {}, 16, {"a\n", "bc\n", ""}},
                      LineCase{"ByteByByte", "a\nbc\n", {1}, 16, {"a\n", "bc\n", ""}},
                      LineCase{"ChunksAcrossLines", "ab\ncd\nef", {3}, 16, {"ab\n", "cd\n", "ef", ""}},
                      LineCase{"PartialLineThenEnd", "abc", {}, 16, {"abc", ""}},
                      LineCase{"BareLineFeed", "\n\n", {}, 16, {"\n", "\n", ""}},
                      LineCase{"LineOfExactlyLimit", "abc\nd\n", {}, 4, {"abc\n", "d\n", ""}},
                      LineCase{"LimitCutsLine", "abcdef\ng\n", {}, 4, {"abcd", "ef\n", "g\n", ""}},
                      LineCase{"LimitCutsLineInSmallChunks", "abcdef\ng\n", {2, 1}, 4, {"abcd", "ef\n", "g\n", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that hands out as much as asked must not make the reader hold more than the limit, and the reader must
// not fall back to one receive per byte.
TEST(LineReaderBuffering, HoldsAtMostTheLimitAndReceivesInChunks) {
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
    constexpr std::size_t limit = 64;
    MemoryStream stream(input);
    LineReader reader(stream);
    std::string consumed;
    for (;;) {
        const std::string line = reader.read_line(limit);
        ASSERT_LE(stream.delivered - consumed.size() - line.size(), limit);
        ASSERT_LE(line.size(), limit);
        if (line.empty())
            break;
        consumed += line;
    }
    EXPECT_EQ(consumed, input);
    EXPECT_LE(stream.largest_request, limit);
    EXPECT_LT(stream.receives, input.size() / 20);
}

// --- read_message -----------------------------------------------------------------------------------------------

// The line {"v":1,"p":"xx…"} padded to exactly `size` bytes including its line feed.
std::string padded_line(std::size_t size) {
    const std::string head = "{\"v\":1,\"p\":\"";
    const std::string tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct AcceptedCase {
    const char* name;
    std::string input;
    std::string member; // a text member of the message ...
    std::string value;  // ... and its expected value
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const AcceptedCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadMessageAccepts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(ReadMessageAccepts, ReturnsTheObject) {
    const AcceptedCase& c = GetParam();
    MemoryStream stream(c.input, {7});
    LineReader reader(stream);
    const Message message = read_message(reader);
    EXPECT_EQ(message.at(c.member).get<std::string>(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadMessageAccepts,
    ::testing::Values(
        AcceptedCase{"Plain", "{\"v\":1,\"type\":\"ping\"}\n", "type", "ping"},
        AcceptedCase{"CarriageReturnAndBlanks", " {\"v\":1,\"type\":\"ping\"} \r\n", "type", "ping"},
        AcceptedCase{"LineOfMaxLine", padded_line(MAX_LINE), "p", std::string(MAX_LINE - 15, 'x')},
        AcceptedCase{"VersionFloat", "{\"v\":1.0,\"t\":\"a\"}\n", "t", "a"},
        AcceptedCase{"VersionExponent", "{\"v\":1e0,\"t\":\"a\"}\n", "t", "a"},
        AcceptedCase{"VersionFraction", "{\"v\":10E-1,\"t\":\"a\"}\n", "t", "a"},
        AcceptedCase{"DuplicateLastWins", "{\"v\":2,\"t\":\"a\",\"v\":1}\n", "t", "a"},
        AcceptedCase{"DepthOfBound", "{\"v\":1,\"a\":" + nested(MAX_DEPTH - 1) + ",\"t\":\"a\"}\n", "t", "a"},
        AcceptedCase{"BracketsInsideString", "{\"v\":1,\"t\":\"" + std::string(100, '[') + "\"}\n", "t",
                     std::string(100, '[')},
        AcceptedCase{"LoneSurrogateKeptAsWtf8", "{\"v\":1,\"t\":\"a\\ud800b\"}\n", "t",
                     "a\xed\xa0\x80"
                     "b"},
        AcceptedCase{"SurrogatePairJoined", "{\"v\":1,\"t\":\"\\ud83d\\ude00\"}\n", "t", "\xf0\x9f\x98\x80"},
        AcceptedCase{"NonAsciiRaw", "{\"v\":1,\"t\":\"\xc3\xa9\"}\n", "t", "\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string input;
    std::string kind;
    std::string text; // empty: any text
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadMessageRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ReadMessageRefuses, RaisesErrorOfKind) {
    const RefusedCase& c = GetParam();
    MemoryStream stream(c.input, {7});
    LineReader reader(stream);
    const std::string failure = testing::failure_of([&] { read_message(reader); });
    if (c.text.empty())
        EXPECT_TRUE(failure.starts_with(std::string(c.kind) + ": ")) << failure;
    else
        EXPECT_EQ(failure, std::string(c.kind) + ": " + c.text);
}

const std::string OVERSIZED = "Invalid or oversized message";
const std::string UNSUPPORTED = "Unsupported message";
const std::string NOT_UTF8 = "Message is not valid UTF-8";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadMessageRefuses,
    ::testing::Values(RefusedCase{"LineOfMaxLinePlusOne", padded_line(MAX_LINE + 1), "ValueError", OVERSIZED},
                      RefusedCase{"PartialLineThenEnd", "{\"v\":1}", "ValueError", OVERSIZED},
                      RefusedCase{"CleanEnd", "", "EOFError", "Connection closed"},
                      RefusedCase{"BareLineFeed", "\n", "ValueError", ""},
                      RefusedCase{"InvalidUtf8BeforeJson", "\xff\n", "ValueError", NOT_UTF8},
                      RefusedCase{"InvalidUtf8InString", "{\"v\":1,\"t\":\"\xc3\"}\n", "ValueError", NOT_UTF8},
                      RefusedCase{"RawSurrogateBytes", "{\"v\":1,\"t\":\"\xed\xa0\x80\"}\n", "ValueError", NOT_UTF8},
                      RefusedCase{"OverlongEncoding", "{\"v\":1,\"t\":\"\xc0\xaf\"}\n", "ValueError", NOT_UTF8},
                      RefusedCase{"NotJson", "{v:1}\n", "ValueError", ""},
                      RefusedCase{"Array", "[{\"v\":1}]\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"String", "\"v\"\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"Number", "1\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"NoVersion", "{\"type\":\"ping\"}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"VersionTwo", "{\"v\":2}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"VersionText", "{\"v\":\"1\"}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"VersionTrue", "{\"v\":true}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"VersionNearOne", "{\"v\":1.5}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"DuplicateLastRefused", "{\"v\":1,\"v\":2}\n", "ValueError", UNSUPPORTED},
                      RefusedCase{"DepthBeyondBound", "{\"v\":1,\"a\":" + nested(MAX_DEPTH) + "}\n", "NestingTooDeep",
                                  ""},
                      RefusedCase{"DeepNestingOfWholeLine", nested(MAX_LINE / 2 - 1) + "\n", "NestingTooDeep", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMessage, KeepsBytesAfterTheLineFeedForTheNextMessage) {
    const std::string input = "{\"v\":1,\"n\":\"1\"}\n{\"v\":1,\"n\":\"2\"}\n";
    for (const std::vector<std::size_t>& chunks : {std::vector<std::size_t>{}, {1}, {20}}) {
        MemoryStream stream(input, chunks);
        LineReader reader(stream);
        EXPECT_EQ(read_message(reader).at("n"), "1");
        EXPECT_EQ(read_message(reader).at("n"), "2");
        EXPECT_THROW(read_message(reader), EndOfStream);
    }
}

// --- send_message -----------------------------------------------------------------------------------------------

TEST(SendMessage, WritesCompactLineWithVersionFirstAndFlushes) {
    MemoryStream stream;
    const std::string id = "123e4567-e89b-12d3-a456-426614174000";
    send_message(stream, {{"type", "status"}, {"id", id}, {"status", "input_sent"}});
    EXPECT_EQ(stream.sent, "{\"v\":1,\"type\":\"status\",\"id\":\"" + id + "\",\"status\":\"input_sent\"}\n");
    EXPECT_EQ(stream.flushes, 1);
    EXPECT_EQ(stream.flushed, stream.sent);
}

TEST(SendMessage, EscapesAsJsonRequires) {
    struct Case {
        const char* name;
        std::string text;
        std::string written; // the text as it stands on the wire, quotes included
    };
    const Case cases[] = {
        {"NonAsciiRaw", "\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"ControlCharacters", "\n\t\x01", "\"\\n\\t\\u0001\""},
        {"DeleteRaw", "\x7f", "\"\x7f\""},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        send_message(stream, {{"text", c.text}});
        EXPECT_EQ(stream.sent, "{\"v\":1,\"text\":" + c.written + "}\n") << c.name;
    }
}

// A text echoed from the peer may hold a lone surrogate; the reply must still go out, as valid UTF-8.
TEST(SendMessage, ReplacesLoneSurrogate) {
    MemoryStream stream;
    send_message(stream, {{"text", "a\xed\xa0\x80"}});
    EXPECT_TRUE(is_valid_utf8(stream.sent));
    EXPECT_TRUE(stream.sent.starts_with("{\"v\":1,\"text\":\"a\xef\xbf\xbd")) << stream.sent;
    EXPECT_EQ(stream.flushes, 1);
}

TEST(SendMessage, OversizedReplyWritesNothing) {
    const std::string frame = "{\"v\":1,\"t\":\"\"}\n";
    for (const std::size_t size : {MAX_LINE, MAX_LINE + 1}) {
        MemoryStream stream;
        const std::string text(size - frame.size(), 'x');
        if (size <= MAX_LINE) {
            send_message(stream, {{"t", text}});
            EXPECT_EQ(stream.sent.size(), size);
            EXPECT_EQ(stream.flushes, 1);
            continue;
        }
        EXPECT_EQ(testing::failure_of([&] { send_message(stream, {{"t", text}}); }), "ValueError: Oversized reply");
        EXPECT_EQ(stream.sent, "");
        EXPECT_EQ(stream.flushes, 0);
    }
}

} // namespace
} // namespace ostrelle
