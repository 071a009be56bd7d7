// Stand-in until the window lands.
#include "platform/platform.h"
#include <cstdlib>
void openConsoleWindow(int, char**) { std::abort(); }
int platformKeyModifiers() { return 0; }
void platformReshapeWindow(int, int) {}
void platformPostRedisplay() {}
void platformDrawFrame(const uint32_t*, int, int, int, int) {}
void platformSwapBuffers() {}
