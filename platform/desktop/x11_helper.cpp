// tarnvox-x11-helper: the console's small X11 companion, plain Xlib and a
// single thread, started by the console with posix_spawn. Two modes, each on
// the display named with -display (else $DISPLAY):
//
//   tarnvox-x11-helper [-display NAME] clipboard
//     Reads one framed text from standard input (its length in decimal, a
//     line end, the bytes; see clipboard_frame.h), connects and writes
//     "ready\n" to standard output. Only when the caller then answers "go\n"
//     does it take the CLIPBOARD selection, and PRIMARY with the same text,
//     and write "1\n" ("0 CAUSE\n" when it could not). A detached process
//     (its own session, standard descriptors on /dev/null, so that no caller
//     waits on them) serves each selection until another client takes it,
//     but only once the caller's input has ended after the "1": until then
//     the process the caller started is the one that holds the selections,
//     so a caller that gave up and killed it leaves nothing served. A caller
//     that gave up otherwise (its input ended, or ended before the frame was
//     whole, or before "go") leaves the clipboard untouched. The started
//     process exits once it has let the server go, or failed.
//
//   tarnvox-x11-helper [-display NAME] message TEXT CAPTION
//     Shows TEXT in a small window titled CAPTION, above other windows, with
//     an OK button, and returns when the user dismisses it. Exit code 0 once
//     dismissed, 1 when no display can be reached.
//
// In either mode a display that goes away ends the helper at once with exit
// code 1 and one line on standard error; so does, before connecting, an
// XAUTHORITY that names something other than a regular file. Closed standard
// descriptors are opened on /dev/null first. Writing to a pipe whose reader has
// gone never ends it: SIGPIPE is ignored, and the write fails instead.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/desktop/clipboard_frame.h"
#include "platform/desktop/start_checks.h"

namespace {

// --- Shared -------------------------------------------------------------

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Errors of single requests (a requestor window that vanished before its
// answer arrived, say) must not end the helper: Xlib's default handler would.
int ignoreRequestError(Display*, XErrorEvent*) { return 0; }

// The display is gone: there is nothing left to serve or show. _exit, not
// exit: nothing of ours needs tidying, and Xlib's own exit path must not run
// on a dead connection.
int endOnLostDisplay(Display*) {
    const char line[] = "tarnvox-x11-helper: the X display went away\n";
    writeAll(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

// --- Clipboard ------------------------------------------------------------

// Appends what standard input has to received, waiting for it; false at
// the input's end or on an error.
bool readMoreInput(std::string& received) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Reads standard input until one whole frame is in; bytes read past it stay
// in `received` for the word that follows. False when the input ended (or
// broke) before the frame was whole, or the frame is malformed.
bool readFrame(std::string& received, ClipboardFrame& frame) {
    for (;;) {
        frame = readClipboardFrame(received);
        if (frame.state == FrameState::Complete) {
            received.erase(0, frame.frameSize);
            return true;
        }
        if (frame.state == FrameState::Malformed || !readMoreInput(received)) return false;
    }
}

// Waits for the caller's word after "ready". Anything but exactly "go\n"
// (the caller gave up and closed its end, or sent something else) is a no.
bool awaitGo(std::string received) {
    const std::string go = CLIPBOARD_GO;
    while (received.size() < go.size())
        if (!readMoreInput(received)) return false;
    return received == go;
}

void detachStandardDescriptors() {
    int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    // Standard output last: a caller that reads it to its end then knows
    // that none of the three leads back to it.
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) close(null);
}

struct ClipboardAtoms {
    Atom clipboard, targets, multiple, atomPair, timestamp, utf8String, text, timestampProperty;
};

// The selections served, in the order they are taken, and whether each is
// still ours.
struct Served {
    Atom selection;
    bool owned;
};

// The largest property one ChangeProperty request can carry, in bytes. Xlib
// uses BIG-REQUESTS where the server has it.
size_t largestPropertyBytes(Display* display) {
    long words = XExtendedMaxRequestSize(display);
    if (words == 0) words = XMaxRequestSize(display);
    const long changePropertyHeaderBytes = 24;
    long bytes = words * 4 - changePropertyHeaderBytes;
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

// A real server time for XSetSelectionOwner: appending nothing to a property
// still produces a PropertyNotify that carries the server's time.
Time serverTime(Display* display, Window window, Atom property) {
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

struct Conversion {
    Display* display;
    const ClipboardAtoms& atoms;
    Time ownedSince;
    const std::string& text;
};

// Stores the selection converted to one target in the requestor's property.
// False for a target not offered (MULTIPLE is answered by its caller and
// never nested).
bool convertTarget(const Conversion& conversion, Window requestor, Atom target, Atom property) {
    Display* display = conversion.display;
    const ClipboardAtoms& atoms = conversion.atoms;
    if (target == atoms.targets) {
        const long offered[] = {
            static_cast<long>(atoms.targets),   static_cast<long>(atoms.multiple),
            static_cast<long>(atoms.timestamp), static_cast<long>(atoms.utf8String),
            static_cast<long>(XA_STRING),       static_cast<long>(atoms.text)};
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered),
                        sizeof offered / sizeof offered[0]);
        return true;
    }
    if (target == atoms.timestamp) {
        const long since = static_cast<long>(conversion.ownedSince);
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    if (target == atoms.utf8String || target == XA_STRING || target == atoms.text) {
        // TEXT names no encoding of its own: the bytes go out as STRING.
        Atom type = target == atoms.utf8String ? atoms.utf8String : XA_STRING;
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(conversion.text.data()),
                        static_cast<int>(conversion.text.size()));
        return true;
    }
    return false;
}

// MULTIPLE: the requestor's property holds (target, property) pairs. Each
// pair is converted in turn; a pair refused gets None for its property, and
// the list goes back in place of the old one. False when the property holds
// no pair list.
bool convertMultiple(const Conversion& conversion, Window requestor, Atom property) {
    Display* display = conversion.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
        return false;
    const bool pairs = data != nullptr && format == 32 && count % 2 == 0 && count > 0;
    if (pairs) {
        // Format 32 comes back as longs, whatever the size of a long.
        long* pair = reinterpret_cast<long*>(data);
        for (unsigned long i = 0; i < count; i += 2) {
            Atom target = static_cast<Atom>(pair[i]);
            Atom into = static_cast<Atom>(pair[i + 1]);
            if (into == None || target == conversion.atoms.multiple ||
                !convertTarget(conversion, requestor, target, into))
                pair[i + 1] = None;
        }
        XChangeProperty(display, requestor, property,
                        type != None ? type : conversion.atoms.atomPair, 32, PropModeReplace, data,
                        static_cast<int>(count));
    }
    if (data != nullptr) XFree(data);
    return pairs;
}

// Answers one SelectionRequest. Any target not offered is refused with
// property None, as is a request for a selection no longer ours or from
// before we owned it.
void answerRequest(const Conversion& conversion, const XSelectionRequestEvent& request,
                   const std::vector<Served>& served) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = conversion.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    bool ours = std::any_of(served.begin(), served.end(), [&](const Served& entry) {
        return entry.owned && entry.selection == request.selection;
    });
    bool current = request.time == CurrentTime || request.time >= conversion.ownedSince;
    if (ours && current) {
        if (request.target == conversion.atoms.multiple) {
            // MULTIPLE has no meaning without its pair list.
            if (request.property != None &&
                convertMultiple(conversion, request.requestor, request.property))
                reply.property = request.property;
        } else {
            // Old clients name no property; they expect the target's name.
            Atom property = request.property != None ? request.property : request.target;
            if (convertTarget(conversion, request.requestor, request.target, property))
                reply.property = property;
        }
    }
    XSendEvent(conversion.display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(conversion.display);
}

bool takeSelection(Display* display, Atom selection, Window window, Time time) {
    XSetSelectionOwner(display, selection, window, time);
    return XGetSelectionOwner(display, selection) == window;
}

// Reads standard input to its end, whatever comes: the caller is done with
// this process once it closes its end (or is gone).
void awaitEndOfInput() {
    char buffer[64];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

// Whether the started process let the server go: one byte on the release
// pipe. Its end without that byte means it was killed first.
bool awaitRelease(int fd) {
    char byte = 0;
    for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Connects, reports ready, and on the caller's word owns the selections,
// then hands them to a detached server. Returns the exit code (the server's,
// in the server).
int serveClipboard(const char* displayName, const std::string& text, const std::string& after) {
    auto report = [](const std::string& line) { return writeAll(STDOUT_FILENO, line); };
    XSetErrorHandler(ignoreRequestError);
    XSetIOErrorHandler(endOnLostDisplay);
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        const char* name = displayName != nullptr ? displayName : std::getenv("DISPLAY");
        report(clipboardFailure(std::string("cannot open the X display ") +
                                (name != nullptr && *name != '\0' ? name : "(none named)")));
        return 1;
    }
    if (text.size() > largestPropertyBytes(display)) {
        // Too long for one transfer: the clipboard keeps what it had.
        report(clipboardFailure("the text is too long for the X server"));
        return 1;
    }
    ClipboardAtoms atoms{};
    atoms.clipboard = XInternAtom(display, "CLIPBOARD", False);
    atoms.targets = XInternAtom(display, "TARGETS", False);
    atoms.multiple = XInternAtom(display, "MULTIPLE", False);
    atoms.atomPair = XInternAtom(display, "ATOM_PAIR", False);
    atoms.timestamp = XInternAtom(display, "TIMESTAMP", False);
    atoms.utf8String = XInternAtom(display, "UTF8_STRING", False);
    atoms.text = XInternAtom(display, "TEXT", False);
    atoms.timestampProperty = XInternAtom(display, "TARNVOX_CLIPBOARD_TIME", False);

    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Time ownedSince = serverTime(display, window, atoms.timestampProperty);

    // Nothing is taken until the caller, still waiting, says so: a caller
    // that gave up has already told its user that the old text stays.
    if (!report(CLIPBOARD_READY) || !awaitGo(after)) return 1;

    // CLIPBOARD first: PRIMARY is taken only along with it, so a refusal
    // leaves both selections as they were.
    std::vector<Served> served;
    if (!takeSelection(display, atoms.clipboard, window, ownedSince)) {
        report(clipboardFailure("the X server refused the CLIPBOARD selection"));
        return 1;
    }
    served.push_back({atoms.clipboard, true});
    if (takeSelection(display, XA_PRIMARY, window, ownedSince))
        served.push_back({XA_PRIMARY, true});
    // The server is forked now, after this process's last X request (the
    // connection is shared, and only one process may use it at a time) and
    // before the answer, so that a fork that fails is still reported (the
    // selections, already taken, are given up as this process ends). It
    // waits for this process to let it go, which happens only once the
    // caller's input has ended after the answer: a caller that gave up
    // before it kills this process instead, and the server, let go by
    // nobody, ends and gives the selections up.
    int release[2] = {-1, -1};
    const pid_t server = pipe2(release, O_CLOEXEC) == 0 ? fork() : -1;
    if (server < 0) {
        report(clipboardFailure("the helper could not detach"));
        return 1;
    }
    if (server > 0) {
        close(release[0]);
        // A caller that is gone by now cannot have told its user otherwise:
        // its input has ended, and the text stays served whether or not
        // this answer arrives.
        report(CLIPBOARD_OWNED);
        awaitEndOfInput();
        writeAll(release[1], "1", 1);
        _exit(0);
    }
    close(release[1]);
    setsid();
    if (chdir("/") != 0) {
        // Serving does not depend on the directory; it only must not hold one.
    }
    detachStandardDescriptors();
    if (!awaitRelease(release[0])) return 1;
    close(release[0]);

    const Conversion conversion{display, atoms, ownedSince, text};
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answerRequest(conversion, event.xselectionrequest, served);
        } else if (event.type == SelectionClear) {
            for (Served& entry : served)
                if (entry.selection == event.xselectionclear.selection) entry.owned = false;
            if (std::none_of(served.begin(), served.end(),
                             [](const Served& entry) { return entry.owned; }))
                return 0;
        }
    }
}

int runClipboard(const char* displayName) {
    std::string received;
    ClipboardFrame frame;
    if (!readFrame(received, frame)) {
        writeAll(STDOUT_FILENO, clipboardFailure("the text arrived incomplete"));
        return 1;
    }
    _exit(serveClipboard(displayName, frame.text, received));
}

// --- Message window --------------------------------------------------------

constexpr int MARGIN = 16;
constexpr int LINE_GAP = 2;
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 26;
constexpr int MIN_WINDOW_WIDTH = 240;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

struct MessageWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    std::vector<std::string> lines;
    int width = 0, height = 0;
    int lineHeight = 0;
    int buttonX = 0, buttonY = 0;
    bool buttonPressed = false;
};

int textWidth(const MessageWindow& message, const std::string& line) {
    return XTextWidth(message.font, line.data(), static_cast<int>(line.size()));
}

bool insideButton(const MessageWindow& message, int x, int y) {
    return x >= message.buttonX && x < message.buttonX + BUTTON_WIDTH && y >= message.buttonY &&
           y < message.buttonY + BUTTON_HEIGHT;
}

void drawMessage(const MessageWindow& message) {
    Display* display = message.display;
    int screen = DefaultScreen(display);
    unsigned long black = BlackPixel(display, screen);
    unsigned long white = WhitePixel(display, screen);
    XSetForeground(display, message.gc, white);
    XFillRectangle(display, message.window, message.gc, 0, 0, message.width, message.height);
    XSetForeground(display, message.gc, black);
    int y = MARGIN + message.font->ascent;
    for (const std::string& line : message.lines) {
        XDrawString(display, message.window, message.gc, MARGIN, y, line.data(),
                    static_cast<int>(line.size()));
        y += message.lineHeight;
    }
    if (message.buttonPressed)
        XFillRectangle(display, message.window, message.gc, message.buttonX, message.buttonY,
                       BUTTON_WIDTH, BUTTON_HEIGHT);
    else
        XDrawRectangle(display, message.window, message.gc, message.buttonX, message.buttonY,
                       BUTTON_WIDTH - 1, BUTTON_HEIGHT - 1);
    const std::string ok = "OK";
    XSetForeground(display, message.gc, message.buttonPressed ? white : black);
    XDrawString(
        display, message.window, message.gc,
        message.buttonX + (BUTTON_WIDTH - textWidth(message, ok)) / 2,
        message.buttonY + (BUTTON_HEIGHT + message.font->ascent - message.font->descent) / 2,
        ok.data(), static_cast<int>(ok.size()));
    XFlush(display);
}

void setAtomProperty(Display* display, Window window, const char* name, const char* value) {
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, name, False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&atom), 1);
}

// Title, fixed size in the middle of the screen, dialog type, kept above.
void describeToWindowManager(const MessageWindow& message, const std::string& caption) {
    Display* display = message.display;
    Window window = message.window;
    XStoreName(display, window, caption.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));

    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = (DisplayWidth(display, DefaultScreen(display)) - message.width) / 2;
        size->y = (DisplayHeight(display, DefaultScreen(display)) - message.height) / 2;
        size->min_width = size->max_width = message.width;
        size->min_height = size->max_height = message.height;
        XSetWMNormalHints(display, window, size);
        XFree(size);
    }
    XWMHints* wm = XAllocWMHints();
    if (wm != nullptr) {
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        XSetWMHints(display, window, wm);
        XFree(wm);
    }
    XClassHint* classHint = XAllocClassHint();
    if (classHint != nullptr) {
        char name[] = "tarnvox-message";
        char className[] = "Tarnvox";
        classHint->res_name = name;
        classHint->res_class = className;
        XSetClassHint(display, window, classHint);
        XFree(classHint);
    }
    // Which process shows it, so that a window manager can end a hung one.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XChangeProperty(display, window, XInternAtom(display, "WM_CLIENT_MACHINE", False),
                        XA_STRING, 8, PropModeReplace, reinterpret_cast<unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
        const long pid = static_cast<long>(getpid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // Transient for the root window: a dialog of no window in particular.
    XSetTransientForHint(display, window, DefaultRootWindow(display));
    setAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    setAtomProperty(display, window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
}

// Window managers honour _NET_WM_STATE set before mapping; some only take a
// request sent after it.
void askToKeepAbove(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Once dismissed: the GC and the font's description are the client's
// memory, which closing the display does not free (the font itself, loaded
// or the default GC's, goes with the connection).
int closeMessage(MessageWindow& message) {
    XFreeGC(message.display, message.gc);
    XFreeFontInfo(nullptr, message.font, 1);
    XCloseDisplay(message.display);
    return 0;
}

int runMessage(const char* displayName, const std::string& text, const std::string& caption) {
    XSetErrorHandler(ignoreRequestError);
    XSetIOErrorHandler(endOnLostDisplay);
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return 1;

    MessageWindow message;
    message.display = display;
    message.font = XLoadQueryFont(display, "fixed");
    if (message.font == nullptr)
        message.font =
            XQueryFont(display, XGContextFromGC(DefaultGC(display, DefaultScreen(display))));
    if (message.font == nullptr) return 1;
    message.lines = splitLines(text);
    message.lineHeight = message.font->ascent + message.font->descent + LINE_GAP;
    int textColumns = 0;
    for (const std::string& line : message.lines)
        textColumns = std::max(textColumns, textWidth(message, line));
    message.width = std::max(MIN_WINDOW_WIDTH, textColumns + 2 * MARGIN);
    int textRows = static_cast<int>(message.lines.size()) * message.lineHeight;
    message.buttonX = (message.width - BUTTON_WIDTH) / 2;
    message.buttonY = MARGIN + textRows + MARGIN;
    message.height = message.buttonY + BUTTON_HEIGHT + MARGIN;

    int screen = DefaultScreen(display);
    message.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                         static_cast<unsigned>(message.width),
                                         static_cast<unsigned>(message.height), 1,
                                         BlackPixel(display, screen), WhitePixel(display, screen));
    describeToWindowManager(message, caption);
    XSelectInput(display, message.window,
                 ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                     ButtonReleaseMask | StructureNotifyMask);
    message.gc = XCreateGC(display, message.window, 0, nullptr);
    XSetFont(display, message.gc, message.font->fid);
    XMapRaised(display, message.window);
    askToKeepAbove(display, message.window);
    XFlush(display);

    Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    unsigned int dismissingKeycode = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) drawMessage(message);
                break;
            // A dismissing key acts on its release, once its press was seen here:
            // the release then does not land in whichever window comes next.
            case KeyPress: {
                KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space)
                    dismissingKeycode = event.xkey.keycode;
                break;
            }
            case KeyRelease:
                if (dismissingKeycode != 0 && event.xkey.keycode == dismissingKeycode) {
                    return closeMessage(message);
                }
                break;
            case ButtonPress:
                if (event.xbutton.button == Button1 &&
                    insideButton(message, event.xbutton.x, event.xbutton.y)) {
                    message.buttonPressed = true;
                    drawMessage(message);
                }
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1 && message.buttonPressed) {
                    message.buttonPressed = false;
                    if (insideButton(message, event.xbutton.x, event.xbutton.y)) {
                        return closeMessage(message);
                    }
                    drawMessage(message);
                }
                break;
            case ClientMessage:
                if (event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                    return closeMessage(message);
                }
                break;
            default: break;
        }
    }
}

int usage() {
    const char text[] =
        "usage: tarnvox-x11-helper [-display NAME] clipboard < framed text\n"
        "       tarnvox-x11-helper [-display NAME] message TEXT CAPTION\n";
    writeAll(STDERR_FILENO, text, sizeof text - 1);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The program starts us with all three open; run by hand, maybe not, and
    // the display's connection must not take the place of one.
    openClosedStandardDescriptors();
    // The program checked XAUTHORITY before starting us; run by hand, a bad
    // one would stall us before we could answer.
    const std::string authorityProblem = xauthorityProblem(std::getenv("XAUTHORITY"));
    if (!authorityProblem.empty()) {
        writeAll(STDERR_FILENO, "tarnvox-x11-helper: " + authorityProblem + "\n");
        return 1;
    }
    // A caller that stopped listening must not end us half-way: the
    // clipboard would be left with no owner.
    std::signal(SIGPIPE, SIG_IGN);
    const char* displayName = nullptr;  // Xlib then takes $DISPLAY
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-display") == 0) {
        displayName = argv[2];
        first = 3;
    }
    const int left = argc - first;
    if (left == 1 && std::strcmp(argv[first], "clipboard") == 0) return runClipboard(displayName);
    if (left == 3 && std::strcmp(argv[first], "message") == 0)
        return runMessage(displayName, argv[first + 1], argv[first + 2]);
    return usage();
}
