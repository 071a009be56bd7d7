// The web front end's calls into the page (platform/web/web_bridge.h), as an
// Emscripten JS library. Each reaches the page's script through
// Module.tarnvox (site/page.js), which owns the canvas, the clipboard, the
// MIDI output and the page's state. The page has one thread: the console's
// threads are coroutines on it (web_coroutines.cpp), and every call here
// runs at once on it.
mergeInto(LibraryManager.library, {
  tarnvox_set_canvas_size: function(width, height) {
    Module['tarnvox'].setCanvasSize(width, height);
  },

  // The memory is not shared, so an ImageData can view the picture in
  // place: only the rectangle is put, nothing is copied first.
  tarnvox_put_rect: function(picture, stride, x, y, width, height) {
    var rows = y + height;
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, picture, stride * rows * 4);
    Module['tarnvox'].context.putImageData(new ImageData(pixels, stride, rows), 0, 0, x, y, width, height);
  },

  tarnvox_reader_rows: function(cells, columns, first, last, cursorRow, cursorColumn) {
    Module['tarnvox'].readerRows(HEAPU8.subarray(cells + first * columns, cells + (last + 1) * columns),
                                 columns, first, cursorRow, cursorColumn);
  },

  tarnvox_request_frame: function() {
    requestAnimationFrame(function() {
      Module['_webAnimationFrame']();
      Module['tarnvox'].frameDone();
    });
  },

  // The write starts here, inside the handler of the event that ran the
  // program up to its copy (a key's: WebKit takes a write only there).
  tarnvox_copy_text: function(text, length, outcome) {
    // The text is ASCII; each byte is one character, as the console has it.
    var characters = '';
    for (var i = 0; i < length; ++i) characters += String.fromCharCode(HEAPU8[text + i]);
    Module['tarnvox'].copyAndSend(characters).then(function(copied) {
      if (HEAPU32[outcome >> 2] !== 0) return;
      HEAPU32[outcome >> 2] = copied ? 1 : 2;
      Module['_webWakeWord'](outcome);
      Module['tarnvox'].runReady();
    });
  },

  tarnvox_wake_after: function(milliseconds, index) {
    return setTimeout(function() {
      Module['_webWaitTimedOut'](index);
      Module['tarnvox'].runReady();
    }, milliseconds);
  },

  tarnvox_cancel_wake: function(timer) {
    clearTimeout(timer);
  },

  tarnvox_show_critical: function(text, caption) {
    Module['tarnvox'].showCritical(UTF8ToString(text), UTF8ToString(caption));
  },

  // The C library's exit: the console ends its run with _exit in one of its
  // coroutines. A page has no process to end; the runtime would stop with
  // an uncaught exit status. The run ends as a state of the page instead,
  // and the calling coroutine unwinds quietly up to the page's runReady,
  // which takes the 'unwind'. Nothing of the program runs after it.
  proc_exit: function(code) {
    Module['tarnvox'].runEnded(code);
    throw 'unwind';
  },
});
