// Whether X events wait on a connection that a poll() of its descriptor would
// not show. Xlib reads through XCB, and a reply wait (the XSync after each
// drawing, any round trip) reads every byte that came with the reply: events
// behind the reply end up in XCB's own queue, neither in Xlib's (which
// XEventsQueued with QueuedAlready counts) nor left on the socket. A loop
// that sleeps in poll() must ask this first, or such an event (a key, a
// close request) waits for the next byte the server happens to send.
#pragma once

struct _XDisplay;

// Moves what was read into Xlib's queue and returns whether any event waits
// there. Never blocks: it reads only what the socket already holds. The
// calling thread must be the only one using the connection.
bool x11EventsWaiting(_XDisplay* display);
