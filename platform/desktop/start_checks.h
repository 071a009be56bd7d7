// What the program and its X11 helper make sure of before anything else:
// that descriptors 0, 1 and 2 are open, and that XAUTHORITY cannot stall the
// connection to the display. Shared by platform/desktop/main.cpp and
// platform/desktop/x11_helper.cpp.
#pragma once

#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no connection or file opened later lands there and receives what is meant
// for standard error (a program started with 2>&-, as some launchers do).
void openClosedStandardDescriptors();

// Why the X authority file named by `xauthority` (XAUTHORITY's value; may be
// null) cannot be used, as one line without the program's name; "" when it
// can. Only an existing file that is not a regular file once symbolic links
// are followed (a FIFO, a device such as /dev/zero, a folder) is refused:
// reading one makes Xlib block or spin before it connects. A file that does
// not exist or cannot be read is fine: Xlib then has no cookie to offer.
std::string xauthorityProblem(const char* xauthority);
