#include "console/display/frame_ring.h"
int32_t windowWidth = 640;
int32_t windowHeight = 400;
bool reshapeSeen = false;
void showFrame() {}
void onReshape(int w, int h) { windowWidth = w; windowHeight = h; reshapeSeen = true; }
