// The page's JavaScript side as the web front end calls it (library.js):
// the canvas, the animation frame, the clipboard with the MIDI send, the
// critical message and the end of the run. Only platform/web includes this.
#pragma once

#include <cstdint>

extern "C" {
// Main thread only.
void tarnvox_set_canvas_size(int width, int height);
// Puts the rectangle of an RGBA picture (stride pixels a row) on the canvas.
void tarnvox_put_rect(const uint8_t* picture, int stride, int x, int y, int width, int height);
// Any thread; runs on the main thread: asks for one animation frame, which
// calls webAnimationFrame.
void tarnvox_request_frame();
// Any thread; runs on the main thread: writes the text (length bytes, which
// the call frees with free()) to the clipboard, then sends its bytes to the
// chosen MIDI output, then stores 1 (copied) or 2 (not copied) in *outcome
// unless it is no longer 0, and wakes its futex waiters.
void tarnvox_copy_text(char* text, int length, uint32_t* outcome);
// Main thread only: the rows first..last (from 0) of the page's text, one
// code page 437 byte a cell, columns cells a row, and the block cursor's
// cell (-1, -1 when there is none), for the page's reader.
void tarnvox_reader_rows(const uint8_t* cells, int columns, int first, int last, int cursorRow,
                         int cursorColumn);
// Any thread; shows the message on the page and returns.
void tarnvox_show_critical(const char* text, const char* caption);
}
