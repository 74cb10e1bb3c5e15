// A poster made on first use: nothing is made (nor loaded) for a receiver that never types, and a poster that
// cannot be made refuses with the reason instead of failing the arming.
#include "app/poster_on_first_use.h"
#include "support/failure_of.h"
#include "support/recording_poster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ostrelle {
namespace {

using testing::failure;
using testing::failure_of;

struct Maker {
    std::shared_ptr<testing::PosterLog> log = std::make_shared<testing::PosterLog>();
    std::atomic<int> made{0};
    std::atomic<int> failures_left{0}; // makes that fail before one succeeds

    std::function<std::unique_ptr<Injector>()> make() {
        return [this]() -> std::unique_ptr<Injector> {
            if (failures_left.fetch_sub(1) > 0)
                throw OsError("Cannot load the typing part: no such file");
            ++made;
            return std::make_unique<testing::RecordingPoster>(log);
        };
    }
};

TEST(PosterOnFirstUse, MakesNothingUntilAskedToTypeThenOnlyOnce) {
    Maker maker;
    PosterOnFirstUse poster(maker.make());
    poster.give_back();
    EXPECT_EQ(poster.refusal(), "");
    EXPECT_EQ(maker.made, 0) << "giving back and asking why need no poster";

    EXPECT_TRUE(poster.trusted(false));
    poster.ready();
    poster.post(U"abc", Suffix::enter);
    EXPECT_TRUE(poster.trusted(false));
    EXPECT_EQ(maker.made, 1);
    ASSERT_EQ(maker.log->snapshot().size(), 1u);
    EXPECT_EQ(maker.log->snapshot()[0].text, "abc");
    EXPECT_EQ(maker.log->trusted_calls, 2);
}

TEST(PosterOnFirstUse, APosterThatCannotBeMadeRefusesWithTheReasonAndIsTriedAgain) {
    Maker maker;
    maker.failures_left = 2;
    PosterOnFirstUse poster(maker.make());
    EXPECT_FALSE(poster.trusted(true));
    EXPECT_EQ(poster.refusal(), "Cannot load the typing part: no such file");
    EXPECT_EQ(failure_of([&] { poster.post(U"abc", Suffix::none); }),
              failure("OSError", "Cannot load the typing part: no such file"));

    maker.log->refusal = "the poster's own reason";
    EXPECT_TRUE(poster.trusted(false));
    EXPECT_EQ(poster.refusal(), "the poster's own reason") << "the old failure is forgotten";
    EXPECT_EQ(maker.made, 1);
}

TEST(PosterOnFirstUse, ConcurrentFirstUsesMakeOnePoster) {
    Maker maker;
    PosterOnFirstUse poster(maker.make());
    std::vector<std::thread> users;
    for (int i = 0; i < 8; ++i)
        users.emplace_back([&] { poster.trusted(false); });
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(maker.made, 1);
}

} // namespace
} // namespace ostrelle
