// Built into each unit-test program with a TARNVOX_TEST_LINKS_<AREA>
// definition for every area it links, so that the one reset calls no area
// that the program leaves out.
#include "tests/support/console_reset.h"

#include "tests/support/fake_platform.h"

#ifdef TARNVOX_TEST_LINKS_DISPLAY
#include "console/display/display.h"
#endif
#ifdef TARNVOX_TEST_LINKS_KEYBOARD
#include "console/keyboard/keyboard.h"
#endif
#ifdef TARNVOX_TEST_LINKS_RUNCONTROL
#include "console/runcontrol/run_control.h"
#endif
#ifdef TARNVOX_TEST_LINKS_SCREEN
#include "console/screen/screen.h"
#endif

void resetConsoleForTests() {
    resetFakePlatform();
#ifdef TARNVOX_TEST_LINKS_DISPLAY
    resetDisplayForTests();
#endif
#ifdef TARNVOX_TEST_LINKS_KEYBOARD
    resetKeyboardForTests();
#endif
#ifdef TARNVOX_TEST_LINKS_SCREEN
    resetTextScreenForTests();
#endif
#ifdef TARNVOX_TEST_LINKS_RUNCONTROL
    resetRunControlForTests();
#endif
}
