#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrelle {

// A lock taken in the order it was asked for. The input lock must be one: a press of the receive button waits for
// the text being typed, not for every event the phones queue behind it meanwhile.
class FairMutex {
public:
    void lock() {
        std::unique_lock guard(state_);
        const std::uint64_t ticket = next_ticket_++;
        turn_changed_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(state_);
            ++serving_;
        }
        turn_changed_.notify_all();
    }

    // How many threads wait for their turn now, the holder not counted.
    std::uint64_t waiting() {
        std::lock_guard guard(state_);
        const std::uint64_t asked = next_ticket_ - serving_;
        return asked == 0 ? 0 : asked - 1;
    }

private:
    std::mutex state_;
    std::condition_variable turn_changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

} // namespace ostrelle
