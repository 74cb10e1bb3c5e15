#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// A connection as the protocol sees it: bytes in, bytes out.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads at least one byte and at most `size`; returns 0 only at the end of the stream. Throws OsError or
    // TimeoutError.
    virtual std::size_t receive(char* buffer, std::size_t size) = 0;
    virtual void send_all(std::string_view bytes) = 0;
    virtual void flush() {}
};

// Reads lines from a stream, receiving in chunks rather than byte by byte. Bytes after a line feed stay buffered
// for the next line, and the buffer never holds more than the limit asked for, so a peer cannot make it grow.
class LineReader {
public:
    explicit LineReader(ByteStream& stream);

    // Returns at most `limit` bytes (limit > 0), ending after the first line feed when one comes within them; a
    // result without a final line feed means the stream ended or the limit was reached. Returns "" only when the
    // stream ended before any byte of the line.
    std::string read_line(std::size_t limit);

private:
    ByteStream& stream;
    std::vector<char> buffer;
    std::size_t begin = 0; // unread bytes are buffer[begin, end)
    std::size_t end = 0;
};

} // namespace ostrelle
