#include "protocol/stream.h"

#include <algorithm>
#include <cstring>

#include "errors.h"

namespace ostrelle {

LineReader::LineReader(ByteStream& stream) : stream(stream) {}

std::string LineReader::read_line(std::size_t limit) {
    if (limit == 0)
        throw ValueError("Line limit must be positive");
    std::size_t scanned = 0; // bytes after `begin` already known to hold no line feed
    for (;;) {
        const std::size_t available = end - begin;
        const std::size_t window = std::min(available, limit);
        if (window > scanned) {
            const char* start = buffer.data() + begin;
            if (const void* found = std::memchr(start + scanned, '\n', window - scanned)) {
                const std::size_t length = static_cast<const char*>(found) - start + 1;
                begin += length;
                return std::string(start, length);
            }
            scanned = window;
        }
        if (available >= limit) {
            begin += limit;
            return std::string(buffer.data() + begin - limit, limit);
        }
        // Move the partial line to the front once, so that the buffer never needs more than `limit` bytes.
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, available);
            begin = 0;
            end = available;
        }
        if (buffer.size() < limit)
            buffer.resize(limit);
        const std::size_t received = stream.receive(buffer.data() + end, limit - available);
        if (received == 0) {
            std::string line(buffer.data() + begin, available);
            begin = end = 0;
            return line;
        }
        end += received;
    }
}

} // namespace ostrelle
