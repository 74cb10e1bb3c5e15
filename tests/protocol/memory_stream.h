#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/stream.h"

namespace ostrelle {

// An in-memory connection: hands out `input` in chunks of the given sizes (repeated; none means as much as each
// receive asks for) and records everything sent.
class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(std::string input = {}, std::vector<std::size_t> chunks = {})
        : input(std::move(input)), chunks(std::move(chunks)) {}

    std::size_t receive(char* buffer, std::size_t size) override {
        // A receive of nothing cannot be told from the end of the stream.
        EXPECT_GT(size, 0u) << "receive asked for no bytes";
        ++receives;
        largest_request = std::max(largest_request, size);
        std::size_t count = std::min(size, input.size() - delivered);
        if (!chunks.empty())
            count = std::min(count, chunks[(receives - 1) % chunks.size()]);
        std::memcpy(buffer, input.data() + delivered, count);
        delivered += count;
        return count;
    }

    void send_all(std::string_view bytes) override { sent += bytes; }

    void flush() override {
        ++flushes;
        flushed = sent;
    }

    std::string input;
    std::vector<std::size_t> chunks;
    std::size_t delivered = 0; // bytes of input handed out so far
    std::size_t receives = 0;
    std::size_t largest_request = 0;
    std::string sent;
    std::string flushed; // what had been sent when flush was last called
    int flushes = 0;
};

} // namespace ostrelle
