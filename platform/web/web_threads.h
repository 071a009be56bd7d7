// When the console's threads start in a browser. Each thread is a Web
// Worker, whose start (a JavaScript engine of its own, the program's script
// loaded and run once more) costs far more than the first picture does.
// Only the first thread the console starts, the program thread, is needed
// for the first prompt: the page makes its worker while the program
// compiles, and the threads started after it wait until the first picture
// is on the screen (library.js calls webStartHeldThreads in the task after
// the first animation frame). Only platform/web includes this.
#pragma once

extern "C" {
// Main thread: the first call starts the threads that were held, later
// calls do nothing.
void webStartHeldThreads();
}
