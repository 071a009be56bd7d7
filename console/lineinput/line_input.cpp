#include "console/lineinput/line_input.h"
void readLine(InputTarget, int) {}
