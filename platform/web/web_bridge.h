// The page's JavaScript side as the web front end calls it (library.js):
// the canvas, the animation frame, the clipboard with the MIDI send, the
// timers of timed waits and the critical message. Only platform/web
// includes this. The page has one thread; each call returns at once.
#pragma once

#include <cstdint>

extern "C" {
void tarnvox_set_canvas_size(int width, int height);
// Puts the rectangle of an RGBA picture (stride pixels a row) on the canvas.
void tarnvox_put_rect(const uint8_t* picture, int stride, int x, int y, int width, int height);
// Asks for one animation frame, which calls webAnimationFrame.
void tarnvox_request_frame();
// Starts writing the text (length bytes, read before the call returns) to
// the clipboard; once the write settles, or after 2 s without an answer,
// stores 1 (copied) or 2 (not copied) in *outcome unless it is no longer 0,
// wakes it (webWakeWord), sends the text's bytes to the chosen MIDI output
// and runs the ready coroutines.
void tarnvox_copy_text(const char* text, int length, uint32_t* outcome);
// A timer that calls webWaitTimedOut(index) after the milliseconds and then
// runs the ready coroutines; returns its id (never 0).
int tarnvox_wake_after(int milliseconds, int index);
void tarnvox_cancel_wake(int timer);
// The rows first..last (from 0) of the page's text, one code page 437 byte
// a cell, columns cells a row, and the block cursor's cell (-1, -1 when
// there is none), for the page's reader.
void tarnvox_reader_rows(const uint8_t* cells, int columns, int first, int last, int cursorRow,
                         int cursorColumn);
// Shows the message on the page and returns.
void tarnvox_show_critical(const char* text, const char* caption);
}
