// The page-change wake against the way the window uses it: a writer records
// a change and announces it while the main thread takes the wakes, looks at
// the record and polls. No change may be left behind with the eventfd quiet,
// wherever the two threads meet; the poll's timeout only tells a test that
// failed.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "platform/desktop/page_wake.h"

namespace {

TEST(PageWakeTest, NoChangeIsLeftWithTheEventfdQuiet) {
    ASSERT_GE(pageWakeDescriptor(), 0);
    constexpr int CHANGES = 1000000;
    // The record of changes: the writer's count, the count last looked at.
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 1; i <= CHANGES; ++i) {
            written.store(i, std::memory_order_seq_cst);
            announcePageWake();
        }
    });
    int seen = 0;
    int lostWakes = 0;
    while (seen < CHANGES) {
        takePageWakes();
        seen = written.load(std::memory_order_seq_cst);
        if (seen == CHANGES) break;
        pollfd wake{pageWakeDescriptor(), POLLIN, 0};
        // The writer is busy or about to announce: a quiet second means a
        // change went unannounced.
        if (poll(&wake, 1, 1000) == 0 && written.load() > seen) {
            ++lostWakes;
            break;
        }
    }
    writer.join();
    EXPECT_EQ(lostWakes, 0);
    takePageWakes();
}

TEST(PageWakeTest, ABurstOfChangesIsOneSignal) {
    takePageWakes();
    for (int i = 0; i < 10; ++i) announcePageWake();
    pollfd wake{pageWakeDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&wake, 1, 0), 1);
    takePageWakes();
    EXPECT_EQ(poll(&wake, 1, 0), 0);
}

TEST(PageWakeTest, AChangeTheLookingThreadMakesItselfSignalsNothing) {
    takePageWakes();
    pollfd wake{pageWakeDescriptor(), POLLIN, 0};
    setPageLookFollows(true);
    announcePageWake();
    EXPECT_EQ(poll(&wake, 1, 0), 0);
    // Another thread's change still wakes the loop.
    std::thread([] { announcePageWake(); }).join();
    EXPECT_EQ(poll(&wake, 1, 0), 1);
    setPageLookFollows(false);
    takePageWakes();
    announcePageWake();
    EXPECT_EQ(poll(&wake, 1, 0), 1);
    takePageWakes();
}

}  // namespace
