// The wake of the window's event loop when the page changed: an eventfd that
// the main thread polls beside the X connection, signalled at most once per
// look at the page however many changes come meanwhile.
#pragma once

// The eventfd to poll; -1 when it could not be made. Made at the first use,
// from any thread.
int pageWakeDescriptor();
// A change of the page: signals the eventfd unless a signal is already on
// its way. Any thread.
void announcePageWake();
// Takes the signals that came so far; the caller looks at the page next.
// Main thread only.
void takePageWakes();
// Whether the calling thread looks at the page after what it does now, so
// that a change it announces itself needs no signal: the main thread, while
// it goes through a batch of events (a key its taker draws), before it looks.
// Other threads' announcements signal as before.
void setPageLookFollows(bool follows);

// For tests: the points inside the two operations where another thread's
// step changes the outcome. Drained: takePageWakes has emptied the eventfd
// and not yet cleared its word. Claimed: announcePageWake has set the word
// and not yet signalled the eventfd. The hook runs there, on the calling
// thread; without one (the program) each point costs one load.
enum class PageWakePoint { Drained, Claimed };
void setPageWakeHookForTests(void (*hook)(PageWakePoint point));
