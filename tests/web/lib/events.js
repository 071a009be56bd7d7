// Event sequences for the page's key tests: synthetic key, composition and
// input events, dispatched on the console's text area in order, as a
// keyboard, an input method or an on-screen keyboard would send them; and
// waiting for the line being typed to show a text.
'use strict';
const harness = require('./harness');

// events: [kind, type, init] with kind 'key', 'composition' or 'input'; an
// init with target: 'window' goes to the window instead. Resolves to
// whether each event's default action was prevented.
async function sendEvents(page, events) {
  return page.evaluate((events) => {
    /* global document, window, KeyboardEvent, CompositionEvent, InputEvent */
    const area = document.getElementById('keys');
    const types = { key: KeyboardEvent, composition: CompositionEvent, input: InputEvent };
    return events.map(([kind, type, init]) => {
      const { target, ...rest } = init || {};
      const event = new types[kind](type, { bubbles: true, cancelable: true, composed: true, ...rest });
      (target === 'window' ? window : area).dispatchEvent(event);
      return event.defaultPrevented;
    });
  }, events);
}

// A key's press and release.
function keyStroke(key, code, init = {}) {
  return [['key', 'keydown', { key, code, ...init }], ['key', 'keyup', { key, code, ...init }]];
}

// Waits until the row of the cursor shows prompt + text (as the harness
// reads it: bytes above 127 as \xHH).
async function waitForLine(page, prompt, text, description) {
  return harness.waitForScreen(page, (screen) => screen.cursor !== null &&
    screen.row(screen.cursor[0]) === (prompt + text).replace(/ +$/, ''), description);
}

module.exports = { sendEvents, keyStroke, waitForLine };
