// The web front end's calls into the page (platform/web/web_bridge.h), as an
// Emscripten JS library. Each reaches the page's script through
// Module.tarnvox (site/page.js), which owns the canvas, the clipboard, the
// MIDI output and the page's state. Calls from the console's threads are
// proxied to the main thread, where the DOM and these APIs live.
mergeInto(LibraryManager.library, {
  // The pool's one worker (the program's thread runs in it) is the one the
  // page started at its very beginning, when there is one: a worker takes
  // long to boot, and that one has booted while this script loaded. The
  // runtime's own set-up of the pool follows as it was.
  $PThread__postset:
    'if (!ENVIRONMENT_IS_PTHREAD && Module["tarnvox"] && Module["tarnvox"].takeEarlyWorker) {' +
    '  var tarnvoxAllocateWorker = PThread.allocateUnusedWorker;' +
    '  PThread.allocateUnusedWorker = function() {' +
    '    var worker = Module["tarnvox"].takeEarlyWorker();' +
    '    if (worker) PThread.unusedWorkers.push(worker); else tarnvoxAllocateWorker();' +
    '  };' +
    '}' +
    'PThread.init();',

  tarnvox_set_canvas_size: function(width, height) {
    Module['tarnvox'].setCanvasSize(width, height);
  },

  tarnvox_put_rect: function(picture, stride, x, y, width, height) {
    var image = Module['tarnvox'].context.createImageData(width, height);
    var data = image.data;
    var rowBytes = width * 4;
    for (var row = 0; row < height; ++row) {
      var from = picture + ((y + row) * stride + x) * 4;
      data.set(HEAPU8.subarray(from, from + rowBytes), row * rowBytes);
    }
    Module['tarnvox'].context.putImageData(image, x, y);
  },

  // The first frame also lets the console's other threads start, in a task
  // of their own once the frame has gone to the screen: making their workers
  // takes the main thread for a while (platform/web/web_threads.h).
  $tarnvoxFramesShown: 0,
  tarnvox_reader_rows: function(cells, columns, first, last, cursorRow, cursorColumn) {
    Module['tarnvox'].readerRows(HEAPU8.subarray(cells + first * columns, cells + (last + 1) * columns),
                                 columns, first, cursorRow, cursorColumn);
  },

  tarnvox_request_frame__proxy: 'async',
  tarnvox_request_frame__deps: ['$tarnvoxFramesShown'],
  tarnvox_request_frame: function() {
    requestAnimationFrame(function() {
      Module['_webAnimationFrame']();
      Module['tarnvox'].frameDone();
      if (tarnvoxFramesShown++ === 0) setTimeout(Module['_webStartHeldThreads']);
    });
  },

  tarnvox_copy_text__proxy: 'async',
  tarnvox_copy_text__deps: ['free'],
  tarnvox_copy_text: function(text, length, outcome) {
    // The text is ASCII; each byte is one character, as the console has it.
    var characters = '';
    for (var i = 0; i < length; ++i) characters += String.fromCharCode(HEAPU8[text + i]);
    _free(text);
    Module['tarnvox'].copyAndSend(characters).then(function(copied) {
      Atomics.compareExchange(HEAP32, outcome >> 2, 0, copied ? 1 : 2);
      Atomics.notify(HEAP32, outcome >> 2);
    });
  },

  tarnvox_show_critical__proxy: 'sync',
  tarnvox_show_critical: function(text, caption) {
    Module['tarnvox'].showCritical(UTF8ToString(text), UTF8ToString(caption));
  },

  // The end of the run, on the main thread: the threads go, the page shows
  // that the run has ended.
  tarnvox_run_ended__proxy: 'async',
  tarnvox_run_ended__deps: ['$PThread'],
  tarnvox_run_ended: function(code) {
    PThread.terminateAllThreads();
    Module['tarnvox'].runEnded(code);
  },

  // The C library's exit: the console ends its run with _exit on one of its
  // threads. A page has no process to end; the runtime would stop with an
  // uncaught exit status. The run ends as a state of the page instead, and
  // the calling thread unwinds quietly.
  proc_exit__deps: ['tarnvox_run_ended'],
  // Runs on the thread that ends the run, which then unwinds; the end
  // itself reaches the main thread through tarnvox_run_ended.
  proc_exit__proxy: false,
  proc_exit: function(code) {
    _tarnvox_run_ended(code);
    throw 'unwind';
  },
});
