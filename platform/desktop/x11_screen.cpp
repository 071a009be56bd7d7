// The screen as the X server describes it at start: what the window's scale
// and place depend on (the screen, its work area, Xft.dpi), read once on the
// start's connection before the console starts.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <string>
#include <vector>

#include "platform/desktop/x11_display.h"

namespace {

// Xft.dpi from the resource database as written, "" when it is not set:
// what desktops set for a screen with many dots per inch, read here with the
// rest so the window can be made at its scale. chooseWindowScale judges it.
std::string resourceDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return "";
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return "";
    char* type = nullptr;
    XrmValue value{};
    std::string dpi;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        dpi.assign(value.addr, value.size > 0 && value.addr[value.size - 1] == '\0' ? value.size - 1
                                                                                    : value.size);
    XrmDestroyDatabase(database);
    return dpi;
}

// One CARDINAL property of the root window as longs, empty when absent.
std::vector<long> rootCardinals(Display* display, const char* name) {
    std::vector<long> values;
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data != nullptr) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// The screen and the part of it that the panels leave free: the window
// manager's _NET_WORKAREA for the current desktop (x, y, width, height per
// desktop), cut to the screen; the whole screen where there is none.
ScreenAtStart screenOf(Display* display) {
    ScreenAtStart screen;
    screen.width = DisplayWidth(display, DefaultScreen(display));
    screen.height = DisplayHeight(display, DefaultScreen(display));
    screen.workWidth = screen.width;
    screen.workHeight = screen.height;
    const std::vector<long> area = rootCardinals(display, "_NET_WORKAREA");
    const std::vector<long> desktop = rootCardinals(display, "_NET_CURRENT_DESKTOP");
    const size_t desktops = area.size() / 4;
    const size_t current =
        !desktop.empty() && desktop[0] >= 0 && size_t(desktop[0]) < desktops ? desktop[0] : 0;
    const size_t first = current * 4;
    if (desktops > 0 && area[first + 2] > 0 && area[first + 3] > 0) {
        if (area[first + 2] < screen.workWidth) screen.workWidth = int(area[first + 2]);
        if (area[first + 3] < screen.workHeight) screen.workHeight = int(area[first + 3]);
    }
    screen.xftDpi = resourceDpi(display);
    return screen;
}

}  // namespace

ScreenAtStart readScreenAtStart(_XDisplay* display) { return screenOf(display); }
