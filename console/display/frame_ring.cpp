#include "console/display/frame_ring.h"
FrameRing frameRing;
std::atomic<uint8_t> snapshotValid{0};
int32_t successorSlot(int32_t s) { return s == FRAME_SLOTS ? 1 : s + 1; }
int32_t predecessorSlot(int32_t s) { return s <= 1 ? FRAME_SLOTS : s - 1; }
void emptyFrameRing() {}
void buildFrame() {}
void resetFrameBuilderForTests() {}
