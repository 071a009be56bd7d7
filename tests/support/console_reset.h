// One reset of the console for every fixture: the state of each area that the
// test program links, and the fake platform, put back as at process start.
#pragma once

// Resets the fake platform, then each linked area from the highest down.
void resetConsoleForTests();
