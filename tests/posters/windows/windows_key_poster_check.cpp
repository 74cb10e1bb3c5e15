// The Windows poster's cases as a plain program, for a Windows build where GoogleTest is not at hand (the MinGW
// cross build run under wine). Prints each failing case and ends with a count; exits non-zero on any failure.

#include "posters/windows/windows_key_poster_cases.h"

#include <iostream>

using namespace ostrelle::testing;

namespace {

int passed = 0;
int failed = 0;

bool check(const std::string& name, bool ok, const std::string& failure_seen) {
    if (ok) {
        ++passed;
        return true;
    }
    ++failed;
    std::cout << "FAILED " << name << " (failure seen: \"" << failure_seen << "\")\n";
    return false;
}

} // namespace

int main() {
    for (const PostCase& c : post_cases()) {
        const PostOutcome outcome = run_post_case(c);
        if (!check("post " + c.name, outcome.sent == c.sent && outcome.failure == c.failure, outcome.failure)) {
            for (const SentCall& call : outcome.sent)
                std::cout << "  sent " << call << "\n";
        }
    }
    for (const ReadyCase& c : ready_cases()) {
        const ReadyOutcome outcome = run_ready_case(c);
        bool ok = outcome.ready_failure == c.failure && outcome.post_failure == c.failure &&
                  outcome.sent_calls == (c.failure.empty() ? 4u : 0u) &&
                  outcome.process_id_on_entry.size() == (c.has_foreground ? 2u : 0u);
        for (const std::uint32_t initial : outcome.process_id_on_entry)
            ok = ok && initial == 0;
        check("ready " + c.name, ok, outcome.ready_failure);
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
