// tarnvox-x11-helper: the console's small X11 companion, plain Xlib and a
// single thread, started by the console with posix_spawn. Two modes:
//
//   tarnvox-x11-helper clipboard
//     Reads a text from standard input up to its end, detaches, takes the
//     CLIPBOARD selection and serves the text's exact bytes until another
//     client takes the selection or the display goes away. The first process
//     exits at once; the detached one writes "1\n" to standard output once
//     it owns the selection ("0\n" when it cannot), then points its standard
//     descriptors at /dev/null so that no caller waits on them.
//
//   tarnvox-x11-helper message TEXT CAPTION
//     Shows TEXT in a small window titled CAPTION, above other windows, with
//     an OK button, and returns when the user dismisses it. Exit code 0 once
//     dismissed, 1 when no display can be reached.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// Errors of single requests (a requestor window that vanished before its
// answer arrived, say) must not end the helper: Xlib's default handler would.
int ignoreRequestError(Display*, XErrorEvent*) { return 0; }

// The display is gone: there is nothing left to serve or show.
int endOnLostDisplay(Display*) { _exit(0); }

// --- Clipboard ------------------------------------------------------------

std::string readAllInput() {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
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
    Atom clipboard, targets, timestamp, utf8String, text, timestampProperty;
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

// Answers one SelectionRequest. Any target not offered is refused with
// property None, as is a request from before we owned the selection.
void answerRequest(Display* display, const XSelectionRequestEvent& request,
                   const ClipboardAtoms& atoms, Time ownedSince, const std::string& text) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Old clients name no property; they expect the target's name.
    Atom property = request.property != None ? request.property : request.target;
    bool current = request.time == CurrentTime || request.time >= ownedSince;
    if (request.selection == atoms.clipboard && current) {
        if (request.target == atoms.targets) {
            const long offered[] = {static_cast<long>(atoms.targets),
                                    static_cast<long>(atoms.timestamp),
                                    static_cast<long>(atoms.utf8String),
                                    static_cast<long>(XA_STRING), static_cast<long>(atoms.text)};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered),
                            sizeof offered / sizeof offered[0]);
            reply.property = property;
        } else if (request.target == atoms.timestamp) {
            const long since = static_cast<long>(ownedSince);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&since), 1);
            reply.property = property;
        } else if (request.target == atoms.utf8String || request.target == XA_STRING ||
                   request.target == atoms.text) {
            // TEXT names no encoding of its own: the bytes go out as STRING.
            Atom type = request.target == atoms.utf8String ? atoms.utf8String : XA_STRING;
            XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            reply.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

// Runs in the detached process: owns and serves the selection.
int serveClipboard(const std::string& text) {
    auto report = [](const char* status) { writeAll(STDOUT_FILENO, status, 2); };
    XSetErrorHandler(ignoreRequestError);
    XSetIOErrorHandler(endOnLostDisplay);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        report("0\n");
        return 1;
    }
    if (text.size() > largestPropertyBytes(display)) {
        // Too long for one transfer: the clipboard keeps what it had.
        report("0\n");
        return 1;
    }
    ClipboardAtoms atoms{};
    atoms.clipboard = XInternAtom(display, "CLIPBOARD", False);
    atoms.targets = XInternAtom(display, "TARGETS", False);
    atoms.timestamp = XInternAtom(display, "TIMESTAMP", False);
    atoms.utf8String = XInternAtom(display, "UTF8_STRING", False);
    atoms.text = XInternAtom(display, "TEXT", False);
    atoms.timestampProperty = XInternAtom(display, "TARNVOX_CLIPBOARD_TIME", False);

    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Time ownedSince = serverTime(display, window, atoms.timestampProperty);
    XSetSelectionOwner(display, atoms.clipboard, window, ownedSince);
    if (XGetSelectionOwner(display, atoms.clipboard) != window) {
        report("0\n");
        return 1;
    }
    report("1\n");
    detachStandardDescriptors();

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answerRequest(display, event.xselectionrequest, atoms, ownedSince, text);
        } else if (event.type == SelectionClear &&
                   event.xselectionclear.selection == atoms.clipboard) {
            return 0;
        }
    }
}

int runClipboard() {
    std::string text = readAllInput();
    pid_t pid = fork();
    if (pid < 0) {
        writeAll(STDOUT_FILENO, "0\n", 2);
        return 1;
    }
    if (pid > 0) _exit(0);
    setsid();
    if (chdir("/") != 0) {
        // Serving does not depend on the directory; it only must not hold one.
    }
    _exit(serveClipboard(text));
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
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos
                                                                     : end - start));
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
    XDrawString(display, message.window, message.gc,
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

int runMessage(const std::string& text, const std::string& caption) {
    XSetErrorHandler(ignoreRequestError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetIOErrorHandler(endOnLostDisplay);

    MessageWindow message;
    message.display = display;
    message.font = XLoadQueryFont(display, "fixed");
    if (message.font == nullptr) message.font = XQueryFont(display, XGContextFromGC(DefaultGC(display, DefaultScreen(display))));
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
                 ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     StructureNotifyMask);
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
                XCloseDisplay(display);
                return 0;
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
                    XCloseDisplay(display);
                    return 0;
                }
                drawMessage(message);
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                XCloseDisplay(display);
                return 0;
            }
            break;
        default:
            break;
        }
    }
}

int usage() {
    const char text[] =
        "usage: tarnvox-x11-helper clipboard < text\n"
        "       tarnvox-x11-helper message TEXT CAPTION\n";
    writeAll(STDERR_FILENO, text, sizeof text - 1);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) return runClipboard();
    if (argc == 4 && std::strcmp(argv[1], "message") == 0) return runMessage(argv[2], argv[3]);
    return usage();
}
