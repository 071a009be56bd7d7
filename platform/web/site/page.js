// The page around the console: gives the program the canvas, the keyboard,
// the clipboard, the MIDI output and the end of the run as a page state,
// and hands it to loader.js, which lets it start where nothing stops it.
// The program itself is tarnvox.js (its wasm inside), one thread on the
// page's own; the calls it makes into this page are platform/web/library.js.
'use strict';
(function () {
  const canvas = document.getElementById('screen');
  const keyArea = document.getElementById('keys');
  const context = canvas.getContext('2d', { alpha: false });
  const midiList = document.getElementById('midi-output');
  const midiStatus = document.getElementById('midi-status');
  const pageState = document.getElementById('page-state');
  const newRun = document.getElementById('new-run');
  const blankOnly = new URLSearchParams(location.search).has('blank');

  // --- The canvas: the page's size in canvas pixels, shown at a whole
  // number of device pixels per page pixel (about one CSS pixel each) where
  // the screen is wide enough. On a narrower screen (a phone, a page zoomed
  // in) it takes the screen's width: at a whole number of device pixels
  // when that keeps two or more, else at the scale that just fits, each
  // page pixel still one colour (pixelated).
  const CANVAS_MARGIN = 4;  // the focus outline's room on each side
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const usual = Math.max(1, Math.round(ratio));
    const main = canvas.closest('main');
    const padding = main ? parseFloat(getComputedStyle(main).paddingLeft) || 0 : 0;
    const room = document.documentElement.clientWidth - 2 * (padding + CANVAS_MARGIN);
    let scale = Math.min(usual, (room * ratio) / canvas.width);
    if (scale < usual && Math.floor(scale) >= 2) scale = Math.floor(scale);
    canvas.style.width = (canvas.width * scale) / ratio + 'px';
    canvas.style.height = (canvas.height * scale) / ratio + 'px';
  }

  // Leaves the canvas opaque black, as a new size does by itself: the
  // program's picture starts so and puts only the pixels that differ.
  function setCanvasSize(width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    } else {
      showBlank();
    }
    fitCanvas();
  }

  window.addEventListener('resize', fitCanvas);
  fitCanvas();

  function showBlank() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }

  // --- The MIDI output: access is asked for when the user first opens the
  // list; the chosen output gets each pass's two messages.
  let midiAccess = null;
  let accessAsked = false;

  // A device's name as the page shows it: cut to a line's length, and set
  // apart from the text around it (a right-to-left mark in a name must not
  // turn the status around): <bdi> in the status.
  const LONGEST_NAME = 40;
  function shortName(name) {
    const characters = Array.from(name);
    return characters.length > LONGEST_NAME ? characters.slice(0, LONGEST_NAME - 1).join('') + '…' : name;
  }

  // The status from its parts: strings, and { name } for a device's name.
  function setMidiStatus(...parts) {
    midiStatus.replaceChildren(...parts.map((part) => {
      if (typeof part === 'string') return part;
      const name = document.createElement('bdi');
      name.textContent = shortName(part.name);
      return name;
    }));
  }

  // The outputs by id with the name each had, kept apart from their state.
  const outputNames = new Map();
  function nameOf(id) {
    return { name: outputNames.get(id) || id };
  }
  function isConnected(output) {
    return Boolean(output) && output.state !== 'disconnected';
  }

  // A gone device's name is isolated from its state; the others' stand
  // alone, so that typing a name's first letters finds it in the list.
  function outputOption(id, gone) {
    const name = shortName(nameOf(id).name);
    return new Option(gone ? '\u2068' + name + '\u2069 (gone)' : name, id);
  }

  const NO_OUTPUT = 'No MIDI output found: nothing is sent.';
  let chosenGone = false;

  // The list anew whenever the outputs change (an output that is unplugged
  // may stay in the map, with the state "disconnected": it counts as gone).
  // The status follows what the change means for the user (the chosen device
  // gone or back, the first output found) and otherwise keeps what the last
  // pass said.
  function fillOutputs() {
    const chosen = midiList.value;
    const outputs = Array.from(midiAccess.outputs.values()).filter(isConnected);
    for (const output of outputs) outputNames.set(output.id, output.name || output.id);
    while (midiList.options.length > 1) midiList.remove(1);
    for (const output of outputs) midiList.add(outputOption(output.id, false));
    const goneNow = Boolean(chosen) && !outputs.some((output) => output.id === chosen);
    if (goneNow) {
      // The chosen device went away: it stays chosen, so the next pass says
      // why nothing was sent rather than sending nothing silently.
      midiList.add(outputOption(chosen, true));
      setMidiStatus(nameOf(chosen), ' is gone: nothing is sent.');
    } else if (chosen && chosenGone) {
      setMidiStatus('Each pass goes to ', nameOf(chosen), '.');
    }
    chosenGone = goneNow;
    midiList.value = chosen;
    if (!chosen && outputs.length === 0) setMidiStatus(NO_OUTPUT);
    else if (!chosen && midiStatus.textContent === NO_OUTPUT) setMidiStatus('');
  }

  // A choice made, the keyboard goes back to the console: the next keys are
  // the dialogue's, not the list's.
  midiList.addEventListener('change', () => {
    chosenGone = Boolean(midiList.value) && !isConnected(midiAccess && midiAccess.outputs.get(midiList.value));
    if (midiList.value) setMidiStatus('Each pass goes to ', nameOf(midiList.value), '.');
    else setMidiStatus('');
    focusConsole();
  });

  // What a refusal means, in the browser's own words after it.
  function refusal(error) {
    const cause = ' (' + String(error && error.message ? error.message : error).replace(/\.$/, '') + '): nothing is sent.';
    const kind = error && error.name;
    if (kind === 'NotAllowedError') return 'No permission for MIDI' + cause;
    if (kind === 'SecurityError') return 'The browser does not allow MIDI here' + cause;
    return 'MIDI is not available here' + cause;
  }

  function askForMidi() {
    if (accessAsked) return;
    accessAsked = true;
    if (!navigator.requestMIDIAccess) {
      setMidiStatus('This browser has no Web MIDI: nothing is sent.');
      return;
    }
    // Some browsers take seconds to answer (Firefox: up to about ten).
    setMidiStatus('Asking the browser for MIDI access…');
    navigator.requestMIDIAccess({ sysex: true }).then(
      (access) => {
        midiAccess = access;
        access.onstatechange = fillOutputs;
        setMidiStatus('');
        fillOutputs();
      },
      (error) => {
        // Asked again at the next opening of the list.
        accessAsked = false;
        setMidiStatus(refusal(error));
      },
    );
  }
  midiList.addEventListener('pointerdown', askForMidi);
  midiList.addEventListener('keydown', askForMidi);

  // The pass's bytes, from the text the console copies ("F0 77 ... F7").
  function sendToMidi(text) {
    if (!midiList.value) return;
    const output = midiAccess && midiAccess.outputs.get(midiList.value);
    const name = nameOf(midiList.value);
    if (!isConnected(output)) {
      setMidiStatus('Not sent: ', name, ' is gone.');
      return;
    }
    const bytes = text.split(' ').map((pair) => parseInt(pair, 16));
    try {
      output.send(bytes);
      setMidiStatus('Sent to ', name);
    } catch (error) {
      setMidiStatus('Not sent to ', name, ': ' + error.message);
    }
  }

  // --- The clipboard, then the MIDI send; resolves to whether the text is
  // on the clipboard. The write starts at once: the program calls here from
  // inside the key's handler, where every engine lets a page write. A write
  // that never settles counts as refused after 2 s, as on the desktop.
  const COPY_ANSWER_MS = 2000;
  function copyAndSend(text) {
    const refused = (reason) => {
      console.warn('tarnvox-naming: the clipboard could not be set: ' + reason);
      return false;
    };
    const copy = navigator.clipboard
      ? new Promise((resolve) => {
          const timer = setTimeout(
            () => resolve(refused('the browser did not answer within 2 s')),
            COPY_ANSWER_MS,
          );
          navigator.clipboard.writeText(text).then(
            () => resolve(true),
            (error) => resolve(refused(error.message)),
          ).finally(() => clearTimeout(timer));
        })
      : Promise.resolve(false);
    sysexText.textContent = text;
    sysexLine.hidden = false;
    return copy.then((copied) => {
      sendToMidi(text);
      return copied;
    });
  }

  // --- Keys (keys.js): each key goes to the console at once, which tells
  // which key code it reported, so that the key-up releases the same one.
  let ended = false;
  let firstFrameSeen = false;

  function focusConsole() {
    keyArea.focus({ preventScroll: true });
  }

  // --- The program's coroutines: an event that woke one (a key, the end of
  // a pause, a copy that settled, a timer) runs it here, in the event's own
  // handler, up to its next wait. The end of the run comes as the runtime's
  // 'unwind' out of it.
  let started = false;
  function runReady() {
    if (ended || !started) return;
    try {
      Module._webRunReady();
    } catch (error) {
      if (error !== 'unwind') throw error;
    }
  }

  // Each key the console is told of runs what it woke at once.
  const keys = tarnvoxKeys(keyArea, {
    ready: () => started && firstFrameSeen && !ended,
    ended: () => ended,
    down: (key, code, flags) => {
      const reported = Module.ccall('webKeyDown', 'number', ['string', 'string', 'number'], [key, code, flags]);
      runReady();
      return reported;
    },
    up: (code, flags) => {
      Module._webKeyUp(code, flags);
      runReady();
    },
    locks: (flags) => {
      Module._webLockStates(flags);
      runReady();
    },
    typed: readerTyped,
    leave: () => midiList.focus(),
  });

  keys.addKeyButton(document.getElementById('touch-tab'), 'Tab');

  // F6 outside the console brings the keyboard back to it.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'F6' || event.target === keyArea || event.ctrlKey || event.altKey || event.metaKey) return;
    if (ended) return;
    event.preventDefault();
    focusConsole();
  });

  // --- The console's text for screen readers (reader.js) and the last
  // pass's SYSEX text, to select and copy.
  const reader = tarnvoxReader(document.getElementById('console-text'), document.getElementById('console-news'));
  const sysexLine = document.getElementById('sysex');
  const sysexText = document.getElementById('sysex-text');

  // --- The end of the run, and the critical message.
  function runEnded(code) {
    ended = true;
    keys.stop();
    if (code === 0) pageState.textContent = 'The run has ended.';
    else if (!pageState.textContent) pageState.textContent = 'The run ended (exit code ' + code + ').';
    newRun.hidden = false;
    newRun.focus();
  }

  function showCritical(text, caption) {
    console.error(caption + ': ' + text);
    pageState.textContent = caption + ': ' + text;
  }

  newRun.addEventListener('click', () => location.reload());

  // The first picture: the console takes keys from now on, first those
  // typed while the page was loading.
  function frameDone() {
    if (firstFrameSeen) return;
    firstFrameSeen = true;
    performance.mark('tarnvox-first-picture');
    // A task of its own, after this frame's rendering.
    setTimeout(releaseReader, 0);
    // The keyboard goes to the console from its first picture on, unless
    // the user gave it to something else meanwhile.
    if (document.activeElement === document.body) focusConsole();
    keys.start();
  }

  function readerRows(bytes, columns, first, cursorRow) {
    if (readerHeld) {
      // The bytes are the program's memory, which changes before then.
      readerHeld.push(() => readerRows(bytes.slice(), columns, first, cursorRow));
      return;
    }
    reader.update(bytes, columns, first, cursorRow);
    if (cursorRow >= 0) keepInView(cursorRow);
  }

  // The reader's first rows (30 new list items, their style and layout) wait
  // until the first picture is on the screen: they took a millisecond or
  // two of the task and the frame that show it. What the reader is told
  // meanwhile waits with them, in order.
  let readerHeld = [];
  function releaseReader() {
    const held = readerHeld;
    readerHeld = null;
    for (const call of held) call();
  }
  function readerTyped(text) {
    if (readerHeld) readerHeld.push(() => reader.typed(text));
    else reader.typed(text);
  }

  // The row being typed stays on the screen while the console has the
  // keyboard, as in a terminal: on a page zoomed in, or a phone whose
  // on-screen keyboard covers the lower half, the canvas is taller than
  // what is shown of it.
  function keepInView(cursorRow) {
    if (document.activeElement !== keyArea) return;
    const box = canvas.getBoundingClientRect();
    const rowHeight = (box.height * 16) / canvas.height;
    const top = box.top + cursorRow * rowHeight;
    const view = window.visualViewport;
    const shownTop = view ? view.offsetTop : 0;
    const shownBottom = shownTop + (view ? view.height : window.innerHeight);
    if (top + rowHeight > shownBottom) window.scrollBy(0, top + rowHeight - shownBottom + rowHeight);
    else if (top < shownTop) window.scrollBy(0, top - shownTop - rowHeight);
  }

  const Module = {
    tarnvox: { context, setCanvasSize, copyAndSend, showCritical, runEnded, frameDone, runReady, readerRows },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    // main only starts the console's coroutine and returns (called here,
    // not by the runtime, which would end its run with an exception); the
    // coroutines first run right after, in the same task: the banner and
    // the first prompt.
    noInitialRun: true,
    postRun: [
      () => {
        Module._main(0, 0);
        started = true;
        runReady();
        // The first picture goes onto the canvas at once, while the frame
        // it asked for is still to come: that frame shows it.
        Module._webAnimationFrame();
      },
    ],
  };

  // --- Start: the program needs nothing of the host (no shared memory, so
  // no isolation headers), only its one file beside the page, tarnvox.js,
  // which carries its wasm and compiles it at once (no fetch on the way to
  // the first prompt). Its script (index.html) runs right after this one
  // and takes Module, as loader.js gives it back (one that never
  // instantiates where something stops the start); the ?blank page, the
  // same page without the program, never instantiates it either.
  if (blankOnly) {
    window.Module = { instantiateWasm: () => ({}) };
    // The page without the program, for measuring the start against it.
    requestAnimationFrame(() => {
      showBlank();
      performance.mark('tarnvox-first-picture');
    });
  } else {
    window.Module = window.tarnvoxLoader.start(Module);
  }
})();
