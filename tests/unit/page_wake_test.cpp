// The page-change wake against the way the window uses it: a writer records
// a change and announces it while the main thread takes the wakes, looks at
// the record and polls. No change may be left behind with the eventfd quiet,
// wherever the two threads meet; the poll's timeout only tells a test that
// failed.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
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

// A step-by-step model of the window's loop (openConsoleWindow in
// sdl_window.cpp) around the real page wake. Each turn the main thread takes
// the wakes, goes through its events with the look following, looks at the
// record of changes under the page's lock and would then sleep in poll().
// Another thread's change is three steps: it records the change under the
// lock, claims the signal (the word) and writes the eventfd; a second change
// follows in one step, so that a word left set by the first shows. The test
// places these steps at every point of two turns, the points inside takePageWakes
// and announcePageWake included, and checks that whenever the loop would
// sleep with a change it has not looked at and the change's announcement is
// through, the eventfd is readable (an announcement still under way signals
// it when it is through, and the next turn stands for the woken loop). The two
// threads hand one baton back and forth, so every order is forced and
// nothing depends on the scheduler.
enum LoopPoint { BEFORE_TAKE, DRAINED, AFTER_TAKE, IN_BATCH, AFTER_BATCH, AFTER_LOOK, POINTS };
constexpr int TURNS = 2;
constexpr int SLOTS = TURNS * POINTS;
enum WriterStep { RECORD, CLAIM, WRITE, SECOND, STEPS };
const char* const POINT_NAMES[POINTS] = {"before the take", "drained",  "after the take",
                                         "in the batch",    "after it", "after the look"};

struct LoopModel {
    // The baton: the thread that may run, and the writer's state.
    std::mutex batonLock;
    std::condition_variable batonMoved;
    bool writerHolds = false;
    bool writerPaused = false;  // inside announcePageWake, claimed, not written
    int announced = 0;          // how many announcePageWake calls returned
    // The schedule: the slot (turn * POINTS + point) of each writer step.
    int slotOf[STEPS] = {};
    int nextStep = 0;
    int turn = 0;
    // The record of changes and what the main thread's look saw of it.
    std::mutex pageLock;
    int recorded = 0;
    int looked = 0;
};

LoopModel* model = nullptr;

void handBaton(bool toWriter) {
    std::unique_lock<std::mutex> guard(model->batonLock);
    model->writerHolds = toWriter;
    model->batonMoved.notify_all();
    model->batonMoved.wait(guard, [&] { return model->writerHolds != toWriter; });
}

void awaitBaton() {
    std::unique_lock<std::mutex> guard(model->batonLock);
    model->batonMoved.wait(guard, [] { return model->writerHolds; });
}

// The main thread at a point: the writer's steps placed here run now.
void mainAt(LoopPoint point) {
    const int slot = model->turn * POINTS + point;
    while (model->nextStep < STEPS && model->slotOf[model->nextStep] == slot) {
        const int step = model->nextStep++;
        // A claim that found a signal on its way announced nothing to write.
        if (step == WRITE && !model->writerPaused) continue;
        handBaton(true);
    }
}

void atWakePoint(PageWakePoint point) {
    if (point == PageWakePoint::Drained) {
        mainAt(DRAINED);
        return;
    }
    // Claimed, on the writer: the first change's write waits for its own
    // slot; the second change goes through in one step.
    if (model->announced > 0) return;
    model->writerPaused = true;
    handBaton(false);
    model->writerPaused = false;
}

void writerBody() {
    awaitBaton();
    {
        std::lock_guard<std::mutex> guard(model->pageLock);
        model->recorded = 1;
    }
    handBaton(false);
    announcePageWake();
    model->announced = 1;
    handBaton(false);
    {
        std::lock_guard<std::mutex> guard(model->pageLock);
        model->recorded = 2;
    }
    announcePageWake();
    model->announced = 2;
    std::lock_guard<std::mutex> guard(model->batonLock);
    model->writerHolds = false;
    model->batonMoved.notify_all();
}

bool eventfdReadable() {
    pollfd wake{pageWakeDescriptor(), POLLIN, 0};
    return poll(&wake, 1, 0) == 1;
}

// Runs two turns of the loop with the writer's steps at the given slots;
// returns where the loop would have slept on an unseen change, or "".
std::string runSchedule(const int (&slots)[STEPS]) {
    LoopModel state;
    model = &state;
    for (int step = 0; step < STEPS; ++step) state.slotOf[step] = slots[step];
    takePageWakes();
    setPageWakeHookForTests(atWakePoint);
    std::thread writer(writerBody);
    std::string lost;
    for (state.turn = 0; state.turn < TURNS; ++state.turn) {
        mainAt(BEFORE_TAKE);
        takePageWakes();
        mainAt(AFTER_TAKE);
        setPageLookFollows(true);
        mainAt(IN_BATCH);
        setPageLookFollows(false);
        mainAt(AFTER_BATCH);
        {
            std::lock_guard<std::mutex> guard(state.pageLock);
            state.looked = state.recorded;
        }
        mainAt(AFTER_LOOK);
        if (state.looked < state.recorded && state.announced == state.recorded &&
            !eventfdReadable() && lost.empty())
            lost = "asleep in turn " + std::to_string(state.turn + 1);
    }
    writer.join();
    setPageWakeHookForTests(nullptr);
    takePageWakes();
    model = nullptr;
    return lost;
}

TEST(PageWakeTest, AnotherThreadsChangeAtAnyPointOfTheLoopIsSeenOrWakesIt) {
    int schedules = 0;
    int slots[STEPS];
    for (slots[RECORD] = 0; slots[RECORD] < SLOTS; ++slots[RECORD])
        for (slots[CLAIM] = slots[RECORD]; slots[CLAIM] < SLOTS; ++slots[CLAIM])
            for (slots[WRITE] = slots[CLAIM]; slots[WRITE] < SLOTS; ++slots[WRITE])
                for (slots[SECOND] = slots[WRITE]; slots[SECOND] < SLOTS; ++slots[SECOND]) {
                    ++schedules;
                    const std::string lost = runSchedule(slots);
                    std::string where;
                    for (int step = 0; step < STEPS; ++step)
                        where += std::string(step ? ", " : "") + "turn " +
                                 std::to_string(slots[step] / POINTS + 1) + " " +
                                 POINT_NAMES[slots[step] % POINTS];
                    EXPECT_EQ(lost, "") << "record, claim, write, second change at: " << where;
                }
    EXPECT_EQ(schedules, 1365);
}

}  // namespace
