// The page around the console: gives the program the canvas, the keyboard,
// the clipboard, the MIDI output and the end of the run as a page state,
// and hands it to loader.js, which lets it start where nothing stops it.
// The program itself is tarnvox.js (its wasm inside), one thread on the
// page's own; the calls it makes into this page are platform/web/library.js.
'use strict';
(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const midiList = document.getElementById('midi-output');
  const midiStatus = document.getElementById('midi-status');
  const pageState = document.getElementById('page-state');
  const newRun = document.getElementById('new-run');
  const blankOnly = new URLSearchParams(location.search).has('blank');

  // --- The canvas: the page's size in canvas pixels, shown at a whole
  // number of device pixels per page pixel.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.round(ratio));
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

  function setMidiStatus(text) {
    midiStatus.textContent = text;
  }

  function chosenOption() {
    return midiList.options[midiList.selectedIndex];
  }

  const NO_OUTPUT = 'No MIDI output found: nothing is sent.';

  // The list anew whenever the outputs change. The status follows what the
  // change means for the user (the chosen device gone or back, the first
  // output found) and otherwise keeps what the last pass said.
  function fillOutputs() {
    const chosen = midiList.value;
    const wasGone = Array.from(midiList.options).some((option) => option.text.endsWith(' (gone)'));
    const outputs = Array.from(midiAccess.outputs.values());
    while (midiList.options.length > 1) midiList.remove(1);
    for (const output of outputs) midiList.add(new Option(output.name || output.id, output.id));
    if (chosen && !outputs.some((output) => output.id === chosen)) {
      // The chosen device went away: it stays chosen, so the next pass says
      // why nothing was sent rather than sending nothing silently.
      const gone = new Option(chosenName + ' (gone)', chosen);
      midiList.add(gone);
      setMidiStatus(chosenName + ' is gone: nothing is sent.');
    } else if (chosen && wasGone) {
      setMidiStatus('Each pass goes to ' + chosenName + '.');
    }
    midiList.value = chosen;
    if (!chosen && outputs.length === 0) setMidiStatus(NO_OUTPUT);
    else if (!chosen && midiStatus.textContent === NO_OUTPUT) setMidiStatus('');
  }

  let chosenName = '';
  midiList.addEventListener('change', () => {
    chosenName = midiList.value ? chosenOption().text.replace(/ \(gone\)$/, '') : '';
    setMidiStatus(midiList.value ? 'Each pass goes to ' + chosenName + '.' : '');
  });

  function askForMidi() {
    if (accessAsked) return;
    accessAsked = true;
    if (!navigator.requestMIDIAccess) {
      setMidiStatus('This browser has no Web MIDI: nothing is sent.');
      return;
    }
    navigator.requestMIDIAccess({ sysex: true }).then(
      (access) => {
        midiAccess = access;
        access.onstatechange = fillOutputs;
        fillOutputs();
      },
      (error) => {
        // Asked again at the next opening of the list.
        accessAsked = false;
        setMidiStatus('No permission for MIDI (' + error.message.replace(/\.$/, '') + '): nothing is sent.');
      },
    );
  }
  midiList.addEventListener('pointerdown', askForMidi);
  midiList.addEventListener('keydown', askForMidi);

  // The pass's bytes, from the text the console copies ("F0 77 ... F7").
  function sendToMidi(text) {
    if (!midiList.value) return;
    const output = midiAccess && midiAccess.outputs.get(midiList.value);
    if (!output || output.state === 'disconnected') {
      setMidiStatus('Not sent: ' + chosenName + ' is gone.');
      return;
    }
    const bytes = text.split(' ').map((pair) => parseInt(pair, 16));
    try {
      output.send(bytes);
      setMidiStatus('Sent to ' + chosenName);
    } catch (error) {
      setMidiStatus('Not sent to ' + chosenName + ': ' + error.message);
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
    return copy.then((copied) => {
      sendToMidi(text);
      return copied;
    });
  }

  // --- Keys: each key-down goes to the console at once, which tells which
  // key code it reported, so that the key-up releases the same one.
  let ended = false;
  const held = new Map();
  // The lock states of the last key event: a lost focus, which releases the
  // held keys, tells none of its own, and reporting them off would turn the
  // next key's locks into key presses (one of which ends a pause).
  let lockFlags = 0;

  function keyFlags(event) {
    lockFlags =
      (event.getModifierState('CapsLock') ? 2 : 0) |
      (event.getModifierState('NumLock') ? 4 : 0) |
      (event.getModifierState('ScrollLock') ? 8 : 0);
    return (event.ctrlKey ? 1 : 0) | lockFlags;
  }

  function releaseHeld(flags) {
    for (const code of held.values()) Module._webKeyUp(code, flags);
    held.clear();
    runReady();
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

  canvas.addEventListener('keydown', (event) => {
    if (ended || !started) return;
    const flags = keyFlags(event);
    if (event.key === 'CapsLock' || event.key === 'NumLock' || event.key === 'ScrollLock') {
      Module._webLockStates(flags);
      runReady();
      return;
    }
    const code = Module.ccall('webKeyDown', 'number', ['string', 'string', 'number'], [
      event.key,
      event.code,
      flags,
    ]);
    const before = held.get(event.code);
    if (before !== undefined && before !== code) Module._webKeyUp(before, flags);
    if (code !== 0) {
      held.set(event.code, code);
      event.preventDefault();
    } else {
      held.delete(event.code);
    }
    runReady();
  });

  canvas.addEventListener('keyup', (event) => {
    if (ended || !started) return;
    const code = held.get(event.code);
    held.delete(event.code);
    Module._webKeyUp(code || 0, keyFlags(event));
    runReady();
    if (code) event.preventDefault();
  });

  canvas.addEventListener('blur', () => {
    if (!ended && started) releaseHeld(lockFlags);
  });

  // --- The end of the run, and the critical message.
  function runEnded(code) {
    ended = true;
    held.clear();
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

  let firstFrameSeen = false;
  function frameDone() {
    if (firstFrameSeen) return;
    firstFrameSeen = true;
    performance.mark('tarnvox-first-picture');
    // Keys reach the program from its first picture on; a focus before it
    // would lay the page out while the program loads.
    canvas.focus();
  }

  const Module = {
    tarnvox: { context, setCanvasSize, copyAndSend, showCritical, runEnded, frameDone, runReady },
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
