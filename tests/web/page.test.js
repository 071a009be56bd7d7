// The naming page in every engine of tests/web/lib/harness.js, served from
// 127.0.0.1 by a host with headers and by a plain static host (the page
// needs neither): whole passes read back from the canvas and the clipboard,
// the copy inside the key's handler, the line input's keys, Pause and
// Break, the end of the run as a page state, and the MIDI list against a
// recording output (in the engines with Web MIDI) and the browser's own.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./lib/harness');
const { DialogueRun } = require('./lib/dialogue');

const FIRST_PASS_SYSEX = 'F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7';
const HELLO_WORLD_SYSEX = 'F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7';

async function startRun(page) {
  return new DialogueRun(page).start();
}

// Records each clipboard write (its text, the event being handled when it
// was made, its time) and each warning; a write that never settles stands
// for an engine that never answers.
function recordClipboardWrites(never) {
  /* global window, navigator, performance, console */
  window.clipboardWrites = [];
  window.warnings = [];
  const write = navigator.clipboard.writeText.bind(navigator.clipboard);
  Object.defineProperty(navigator.clipboard, 'writeText', {
    configurable: true,
    value: (text) => {
      window.clipboardWrites.push({ text, during: window.event ? window.event.type : null, at: performance.now() });
      return never ? new Promise(() => {}) : write(text);
    },
  });
  const warn = console.warn.bind(console);
  console.warn = (...parts) => {
    window.warnings.push({ text: parts.join(' '), at: performance.now() });
    warn(...parts);
  };
}

harness.eachEngine((t) => {
  describe('whole passes', () => {
    for (const [host, plain] of [['a host with headers', false], ['a plain static host', true]]) {
      test(`on ${host}: passes, the clipboard, the go-again loop and the end of the run`, async (c) => {
        await t.withPage(c, {}, async (page) => {
          // The page runs as the host serves it, with no reload; its worker,
          // registered after the first picture, is for working offline.
          assert.equal(await page.evaluate(() => crossOriginIsolated), !plain);
          assert.deepEqual(await page.evaluate(() => performance.getEntriesByType('navigation').map((n) => n.type)),
            ['navigate'], 'loaded once, without a reload');
          const scope = await page.evaluate(() => navigator.serviceWorker.ready.then((registration) => registration.scope));
          assert.equal(scope, (plain ? t.servers.plain : t.servers.headers).url, "the offline worker, in the page's folder");
          const run = await startRun(page);
          await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
          assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
          await harness.screenshot(page, plain ? 'plain-first-pass' : 'first-pass');
          await run.goAgain('y');
          await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
          assert.equal(await harness.clipboardText(page), HELLO_WORLD_SYSEX);
          await run.finish('n');
          await run.endWithKey();
          await harness.screenshot(page, plain ? 'plain-run-ended' : 'run-ended');
          // Keys after the end reach nothing; a new run starts afresh.
          const endedPicture = await page.evaluate(() => document.getElementById('screen').toDataURL());
          await page.focus('#keys');
          for (const key of ['a', 'Enter', 'Pause']) await page.keyboard.press(key);
          assert.equal(await page.evaluate(() => document.getElementById('screen').toDataURL()), endedPicture);
          assert.equal(await page.textContent('#page-state'), 'The run has ended.');
          await page.click('#new-run');
          await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
          await startRun(page);
        }, plain ? t.servers.plain : t.servers.headers);
      });
    }

    test('the page has the security policy and loads nothing from another host', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
        assert.match(policy, /default-src 'self'/);
        assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'(;|$)/);
        await page.reload();
        await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
        const loaded = await page.evaluate(() => [location.href, ...performance.getEntriesByType('resource').map((entry) => entry.name)]);
        assert.ok(loaded.length > 3, JSON.stringify(loaded));
        for (const url of loaded) assert.ok(url.startsWith(t.servers.headers.url), url);
      });
    });
  });

  describe('the line input', () => {
    test('refused keys, Backspace, Tab and lines that are too long', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.typeWithRefusals('1x2', '12', 'a letter refused in the program number');
        await run.backspace(1, 'Backspace erases the 2');
        await run.programNumber('7');
        await run.type('AB', 'two letters');
        await page.keyboard.press('Tab');
        run.transcript.write('      ');
        await run.expect('Tab fills with blanks to column 8 of the answer');
        await run.firstLine('');
        await run.secondLine('123456789', null);
        // An empty second line sends the first alone, without a program slot.
        await run.secondLine('', 'F0 77 01 02 00 00 00 00 00 00 75 F7 F0 7B F7');
        assert.equal(await harness.clipboardText(page), 'F0 77 01 02 00 00 00 00 00 00 75 F7 F0 7B F7');
      });
    });

    test('Ctrl+G rings the bell: the line holds a moment and keeps the keys typed meanwhile', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.programNumber('7');
        await page.keyboard.type('A');
        await page.keyboard.press('Control+g');
        await page.keyboard.type('B');
        run.transcript.write('AB');
        await run.expect('the bell leaves no mark and B follows it');
        await run.firstLine('');
        await run.secondLine('', 'F0 77 01 02 75 F7 F0 7B F7');
      });
    });

    test('a first line that is too long is asked again', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.programNumber('3');
        await run.firstLine('ABCDEFGHI');
        await run.firstLine('');
        await run.secondLine('B', 'F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7');
        assert.equal(await harness.clipboardText(page), 'F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7');
      });
    });
  });

  describe('console keys', () => {
    test('Pause holds the console until the next key, which is dropped', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.type('1', 'the first digit');
        await page.keyboard.press('Pause');
        await page.keyboard.type('2');
        await run.type('3', 'the digit after the one that ended the pause');
        await run.programNumber('');
      });
    });

    // Alt+Tab away while paused, with Num Lock on: the Alt key is released as
    // the canvas loses the focus, which must not report the locks as off, or
    // the next key's Num Lock would come back as a key press of its own and
    // end the pause in place of that key.
    test('a pause survives the focus going away with Num Lock on', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.type('1', 'the first digit');
        const numLockKey = (type, key, code) => page.evaluate(([type, key, code]) =>
          document.getElementById('keys').dispatchEvent(new KeyboardEvent(type,
            { key, code, modifierNumLock: true, bubbles: true, cancelable: true })), [type, key, code]);
        await numLockKey('keydown', 'Alt', 'AltLeft');
        await numLockKey('keydown', 'Pause', 'Pause');
        await numLockKey('keyup', 'Pause', 'Pause');
        await page.evaluate(() => document.getElementById('keys').blur());
        await page.evaluate(() => document.getElementById('keys').focus());
        await numLockKey('keydown', '2', 'Digit2');
        await numLockKey('keyup', '2', 'Digit2');
        await run.type('3', 'the digit after the one that ended the pause');
        await run.programNumber('');
      });
    });

    test('Break (Ctrl+Pause) ends the run at once', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await startRun(page);
        await run.type('12', 'two digits');
        await page.keyboard.press('Control+Pause');
        await page.waitForFunction(() => document.getElementById('page-state').textContent !== '');
        assert.equal(await page.textContent('#page-state'), 'The run has ended.');
      });
    });

    test('console keys do not reach the browser', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await startRun(page);
        await page.evaluate(() => {
          window.seenKeys = [];
          document.addEventListener('keydown', (event) => window.seenKeys.push(event.key + ':' + event.defaultPrevented));
        });
        for (const key of ['Tab', 'Backspace', 'Enter', 'Control+h', 'a']) await page.keyboard.press(key);
        const seen = await page.evaluate(() => window.seenKeys);
        assert.equal(seen.length, 6, 'every key reached the page (Control+h is two)');
        for (const entry of seen) assert.match(entry, /:true$/, entry);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
      });
    });
  });

  // Where the browser has Web MIDI: the page's list against a recording output.
  const NO_WEB_MIDI = { webkit: 'WebKit has no Web MIDI: the next test checks what the page says there' };
  describe('MIDI output', { skip: NO_WEB_MIDI[t.engine] || false }, () => {
    async function chooseOutput(page) {
      assert.equal(await page.evaluate(() => window.midiRequests.length), 0, 'no access asked before the list opens');
      await page.dispatchEvent('#midi-output', 'pointerdown');
      await page.waitForFunction(() => document.getElementById('midi-output').options.length > 1
        || !/^$|^Asking/.test(document.getElementById('midi-status').textContent));
    }

    test('each pass goes to the chosen output, as the companion writes it', async (c) => {
      await t.withPage(c, { midi: 'output' }, async (page) => {
        assert.equal(await page.evaluate(() => document.getElementById('midi-output').value), '');
        assert.equal(await page.textContent('#midi-output option:checked'), 'None');
        await chooseOutput(page);
        assert.deepEqual(await page.evaluate(() => window.midiRequests), [{ sysex: true }]);
        await page.selectOption('#midi-output', { label: 'Test Synth' });
        await page.focus('#keys');
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        await page.waitForFunction(() => window.midiSent.length === 1);
        assert.deepEqual(await page.evaluate(() => window.midiSent), [harness.companionBytes('1', 'A', 'B')]);
        assert.equal(await page.textContent('#midi-status'), 'Sent to Test Synth');
        assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
        await harness.screenshot(page, 'midi-sent');
        await run.goAgain('y');
        await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
        await page.waitForFunction(() => window.midiSent.length === 2);
        const sent = await page.evaluate(() => window.midiSent);
        assert.deepEqual(sent[1], harness.companionBytes('5', 'hello', 'world'));
      });
    });

    test('a device that goes away and comes back: the status follows it', async (c) => {
      await t.withPage(c, { midi: 'output' }, async (page) => {
        const status = () => page.textContent('#midi-status');
        const connect = (on) => page.evaluate((on) => {
          const access = window.midiAccess;
          if (on) access.outputs.set(window.unplugged.id, window.unplugged);
          else {
            window.unplugged = access.outputs.get('synth-1');
            access.outputs.delete('synth-1');
          }
          access.onstatechange();
        }, on);
        await chooseOutput(page);
        await page.selectOption('#midi-output', { label: 'Test Synth' });
        await connect(false);
        assert.equal(await status(), 'Test Synth is gone: nothing is sent.');
        assert.equal(await page.textContent('#midi-output option:checked'), '\u2068Test Synth\u2069 (gone)');
        await page.focus('#keys');
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
        assert.equal(await status(), 'Not sent: Test Synth is gone.');
        await connect(true);
        assert.equal(await status(), 'Each pass goes to Test Synth.');
        assert.equal(await page.textContent('#midi-output option:checked'), 'Test Synth');
        await run.goAgain('y');
        await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
        await page.waitForFunction(() => window.midiSent.length === 1);
        assert.equal(await status(), 'Sent to Test Synth');
      });
    });

    test('no outputs, then one connected: the status no longer says none was found', async (c) => {
      await t.withPage(c, { midi: 'none' }, async (page) => {
        await chooseOutput(page);
        assert.equal(await page.textContent('#midi-status'), 'No MIDI output found: nothing is sent.');
        await page.evaluate(() => {
          window.midiAccess.outputs.set('synth-2', { id: 'synth-2', name: 'Late Synth', state: 'connected',
                                                     send(data) { window.midiSent.push(Array.from(data)); } });
          window.midiAccess.onstatechange();
        });
        assert.equal(await page.textContent('#midi-status'), '');
        assert.equal(await page.count('#midi-output option'), 2);
      });
    });

    test('with None chosen nothing is sent', async (c) => {
      await t.withPage(c, { midi: 'output' }, async (page) => {
        await chooseOutput(page);
        await page.focus('#keys');
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
        assert.deepEqual(await page.evaluate(() => window.midiSent), []);
      });
    });

    for (const [kind, status] of [
      ['refused', /^No permission for MIDI \(.*\): nothing is sent\.$/],
      ['none', /^No MIDI output found: nothing is sent\.$/],
    ]) {
      test(`access ${kind === 'refused' ? 'refused' : 'with no outputs'}: the status says so and the clipboard is still set`, async (c) => {
        await t.withPage(c, { midi: kind }, async (page) => {
          await chooseOutput(page);
          assert.match(await page.textContent('#midi-status'), status);
          assert.equal(await page.count('#midi-output option'), 1);
          await page.focus('#keys');
          const run = await startRun(page);
          await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
          assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
          assert.deepEqual(await page.evaluate(() => window.midiSent), []);
          if (kind === 'refused') await harness.screenshot(page, 'midi-refused');
        });
      });
    }
  });

  describe('the clipboard', () => {
    const NOT_SET = 'The clipboard could not be set: copy the string from the screen.';

    test('the copy is made inside the handler of the key that ended the pass', async (c) => {
      await t.withPage(c, { initScript: `(${recordClipboardWrites})(false)` }, async (page) => {
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        const writes = await page.evaluate(() => window.clipboardWrites);
        assert.deepEqual(writes.map((w) => [w.text, w.during]), [[FIRST_PASS_SYSEX, 'keydown']]);
        assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
      });
    });

    test('a refused copy is shown on the screen', async (c) => {
      await t.withPage(c, { failClipboard: true }, async (page) => {
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX, [NOT_SET]);
        await run.goAgain('y');
      });
    });

    test('a copy that never settles is given up after 2 s, and the dialogue goes on', async (c) => {
      await t.withPage(c, { initScript: `(${recordClipboardWrites})(true)` }, async (page) => {
        const run = await startRun(page);
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX, [NOT_SET]);
        const [write] = await page.evaluate(() => window.clipboardWrites);
        const gaveUp = (await page.evaluate(() => window.warnings))
          .find((w) => w.text.includes('the browser did not answer within 2 s'));
        assert.ok(gaveUp, 'one line says why');
        // A timer never fires early.
        assert.ok(gaveUp.at - write.at >= 1990, `gave up after ${gaveUp.at - write.at} ms`);
        await run.goAgain('y');
        await run.programNumber('2');
      });
    });
  });

  // What the page says with the browser's own Web MIDI, which has no device
  // here: Chromium gives no permission to a page it was not told to, Firefox
  // asks for a site permission add-on that it offers no local page, WebKit
  // has none.
  test("the browser's own MIDI: the status says why nothing is sent", async (c) => {
    const expected = {
      chromium: /^No permission for MIDI \(.+\): nothing is sent\.$/,
      firefox: /^The browser does not allow MIDI here \(WebMIDI requires a site permission add-on to activate\): nothing is sent\.$/,
      webkit: /^This browser has no Web MIDI: nothing is sent\.$/,
    }[t.engine];
    await t.withPage(c, {}, async (page) => {
      await page.dispatchEvent('#midi-output', 'pointerdown');
      await page.waitForFunction(() => !/^$|^Asking/.test(document.getElementById('midi-status').textContent), null,
        { timeout: 30000 });
      assert.match(await page.textContent('#midi-status'), expected);
      assert.equal(await page.count('#midi-output option'), 1);
      const run = await startRun(page);
      await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
      assert.equal(await harness.clipboardText(page), FIRST_PASS_SYSEX);
    });
  });

  // Other device pixel ratios only where the harness can set them.
  test('the canvas is scaled by whole device pixels', async (c) => {
    for (const deviceScaleFactor of t.engine === 'chromium' ? [1, 1.5, 2, 3] : [1]) {
      await t.withPage(c, { deviceScaleFactor }, async (page) => {
        await startRun(page);
        const shown = await page.evaluate(() => {
          const canvas = document.getElementById('screen');
          const box = canvas.getBoundingClientRect();
          return { width: box.width * devicePixelRatio, height: box.height * devicePixelRatio,
                   canvas: [canvas.width, canvas.height], rendering: getComputedStyle(canvas).imageRendering };
        });
        const scale = Math.max(1, Math.round(deviceScaleFactor));
        assert.deepEqual(shown.canvas, [640, 480]);
        assert.ok(Math.abs(shown.width - 640 * scale) < 0.5, JSON.stringify(shown));
        assert.ok(Math.abs(shown.height - 480 * scale) < 0.5, JSON.stringify(shown));
        assert.equal(shown.rendering, 'pixelated');
      });
    }
  });
});
