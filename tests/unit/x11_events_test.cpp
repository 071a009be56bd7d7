// The look at the window's connection before its loop sleeps, on a real X
// server (run under run_with_display.sh). An event that a reply wait read
// along with its reply lies in XCB's queue: the socket is quiet and Xlib's
// queue empty, so neither poll() nor XEventsQueued(QueuedAlready) shows it.
// The state is made without any race: the event's request goes first, the
// reply's second, so the server writes the event before the reply and XCB
// reads it while it waits for the reply (the program meets the same state
// when a key comes right behind the reply of its drawing's XSync).
// Google Test comes before Xlib, whose macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/desktop/x11_events.h"

namespace {

bool socketReadable(Display* display) {
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    return poll(&descriptor, 1, 0) > 0;
}

TEST(X11EventsTest, AnEventReadWithAReplyIsSeen) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under run_with_display.sh)";
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XSync(display, False);
    ASSERT_FALSE(x11EventsWaiting(display));

    // A PropertyNotify for us, then a round trip, both straight through XCB,
    // so that Xlib does not look at the connection in between.
    xcb_connection_t* connection = XGetXCBConnection(display);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XA_WM_NAME, XA_STRING, 8, 0,
                        nullptr);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    EXPECT_FALSE(socketReadable(display));
    EXPECT_EQ(XEventsQueued(display, QueuedAlready), 0);
    EXPECT_TRUE(x11EventsWaiting(display));
    XEvent event;
    XNextEvent(display, &event);
    EXPECT_EQ(event.type, PropertyNotify);
    EXPECT_FALSE(x11EventsWaiting(display));
    XCloseDisplay(display);
}

}  // namespace
