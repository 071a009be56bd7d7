// The look at a connection's events before the window's loop sleeps; see
// x11_events.h.
#include "platform/desktop/x11_events.h"

#include <X11/Xlib.h>

bool x11EventsWaiting(Display* display) {
    // QueuedAfterReading takes what XCB queued, and whatever the socket
    // holds, into Xlib's queue; QueuedAlready would count Xlib's queue only.
    return XEventsQueued(display, QueuedAfterReading) > 0;
}
