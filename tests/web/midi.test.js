// The MIDI list as a user meets it: the keyboard back with the console
// after a choice, device names cut and isolated and kept apart from their
// state, refusals said as what happened, the wait for a slow answer, and
// an output that stays in the list with the state "disconnected".
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./lib/harness');
const { DialogueRun } = require('./lib/dialogue');

const FIRST_PASS_SYSEX = 'F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7';
const HELLO_WORLD_SYSEX = 'F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7';


// Web MIDI replaced before the page's scripts run: outputs [{ id, name }]
// that record what they are sent (window.midiSent), a refusal { name,
// message }, or an answer held back until window.answerMidi().
function fakeMidi({ outputs = [], refusal = null, slow = false }) {
  const install = (config) => {
    /* global window, navigator, DOMException */
    window.midiSent = [];
    const map = new Map(config.outputs.map((output) => [output.id, {
      ...output, state: 'connected', connection: 'closed', type: 'output',
      send(data) { window.midiSent.push([this.id, Array.from(data)]); },
    }]));
    const access = { inputs: new Map(), outputs: map, sysexEnabled: true, onstatechange: null };
    window.midiAccess = access;
    Object.defineProperty(navigator, 'requestMIDIAccess', {
      configurable: true,
      value() {
        if (config.refusal) return Promise.reject(new DOMException(config.refusal.message, config.refusal.name));
        if (config.slow) return new Promise((resolve) => { window.answerMidi = () => resolve(access); });
        return Promise.resolve(access);
      },
    });
  };
  return `(${install})(${JSON.stringify({ outputs, refusal, slow })});`;
}


const status = (page) => page.textContent('#midi-status');

async function openList(page) {
  await page.dispatchEvent('#midi-output', 'pointerdown');
  await page.waitForFunction(() => document.getElementById('midi-output').options.length > 1
    || !/^$|^Asking/.test(document.getElementById('midi-status').textContent));
}

// The output's state changes, and the access tells it.
function setState(page, id, state) {
  return page.evaluate(([id, state]) => {
    window.midiAccess.outputs.get(id).state = state;
    window.midiAccess.onstatechange({ port: window.midiAccess.outputs.get(id) });
  }, [id, state]);
}

harness.eachEngine((t) => {
  async function withMidi(c, config, body) {
    await t.withPage(c, { initScript: fakeMidi(config) }, body);
  }

  test('after a choice in the list the keys go to the console again', async (c) => {
    await withMidi(c, { outputs: [{ id: 'a', name: 'Test Synth' }] }, async (page) => {
      // The list has the keyboard, as after a click on it.
      await page.focus('#midi-output');
      await openList(page);
      await page.selectOption('#midi-output', { label: 'Test Synth' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
      const run = await new DialogueRun(page).start();
      await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
      await page.waitForFunction(() => window.midiSent.length === 1);
      assert.equal(await page.evaluate(() => document.getElementById('midi-output').value), 'a');
    });
  });

  describe('device names', () => {
    const LONG = 'L'.repeat(300);
    const RIGHT_TO_LEFT = 'Synth\u202Ekrow';
    const NAMED_GONE = 'Synth (gone)';

    test('a long name is cut and widens nothing', async (c) => {
      await withMidi(c, { outputs: [{ id: 'long', name: LONG }] }, async (page) => {
        await openList(page);
        const cut = 'L'.repeat(39) + '…';
        assert.equal(await page.textContent('#midi-output option[value=long]'), cut);
        await page.selectOption('#midi-output', { label: cut });
        assert.equal(await status(page), 'Each pass goes to ' + cut + '.');
        const widths = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
        assert.ok(widths[0] <= widths[1], JSON.stringify(widths));
      });
    });

    test('names are isolated from the status around them, and apart from the state', async (c) => {
      await withMidi(c, { outputs: [{ id: 'rtl', name: RIGHT_TO_LEFT }, { id: 'gone', name: NAMED_GONE }] }, async (page) => {
        await openList(page);
        await page.selectOption('#midi-output', { label: RIGHT_TO_LEFT });
        const isolated = await page.evaluate(() => Array.from(document.getElementById('midi-status').childNodes,
          (node) => [node.nodeName, node.textContent]));
        assert.deepEqual(isolated, [['#text', 'Each pass goes to '], ['BDI', 'Synth\u202Ekrow'], ['#text', '.']]);
        // A device really named "Synth (gone)" keeps its whole name, also once it is gone.
        await page.selectOption('#midi-output', { label: NAMED_GONE });
        const run = await new DialogueRun(page).start();
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        await page.waitForFunction(() => window.midiSent.length === 1);
        assert.equal(await status(page), 'Sent to Synth (gone)');
        await setState(page, 'gone', 'disconnected');
        assert.equal(await status(page), 'Synth (gone) is gone: nothing is sent.');
        assert.equal(await page.textContent('#midi-output option:checked'), '\u2068Synth (gone)\u2069 (gone)');
        await setState(page, 'gone', 'connected');
        assert.equal(await status(page), 'Each pass goes to Synth (gone).');
      });
    });
  });

  describe('access', () => {
    const REFUSALS = [
      ['NotAllowedError', 'Permission to use MIDI was denied.', 'No permission for MIDI (Permission to use MIDI was denied): nothing is sent.'],
      ['InvalidStateError', 'Platform dependent initialization failed.',
        'MIDI is not available here (Platform dependent initialization failed): nothing is sent.'],
      ['SecurityError', 'WebMIDI requires a site permission add-on to activate',
        'The browser does not allow MIDI here (WebMIDI requires a site permission add-on to activate): nothing is sent.'],
    ];
    for (const [name, message, said] of REFUSALS) {
      test(`a refusal (${name}) is said as what happened`, async (c) => {
        await withMidi(c, { refusal: { name, message } }, async (page) => {
          await openList(page);
          assert.equal(await status(page), said);
        });
      });
    }

    // Chromium's own Web MIDI with the permission given, on a machine
    // without a MIDI system.
    test('no MIDI system, the permission given: not said to be a permission', async (c) => {
      if (t.engine !== 'chromium') return c.skip('a permission given through Chromium\'s automation');
      await t.withPage(c, {}, async (page) => {
        const origin = await page.evaluate(() => location.origin);
        await page.playwright.context().grantPermissions(['midi', 'midi-sysex'], { origin });
        await page.dispatchEvent('#midi-output', 'pointerdown');
        await page.waitForFunction(() => !/^$|^Asking/.test(document.getElementById('midi-status').textContent));
        assert.equal(await status(page), 'MIDI is not available here (Platform dependent initialization failed): nothing is sent.');
      });
    });

    test('while the browser is asked, the status says so', async (c) => {
      await withMidi(c, { outputs: [{ id: 'a', name: 'Test Synth' }], slow: true }, async (page) => {
        await page.dispatchEvent('#midi-output', 'pointerdown');
        assert.equal(await status(page), 'Asking the browser for MIDI access…');
        await page.evaluate(() => window.answerMidi());
        await page.waitForFunction(() => document.getElementById('midi-output').options.length === 2);
        assert.equal(await status(page), '');
      });
    });

    test('an output that stays in the map as "disconnected" is gone, and back when connected', async (c) => {
      await withMidi(c, { outputs: [{ id: 'a', name: 'Test Synth' }] }, async (page) => {
        await openList(page);
        await page.selectOption('#midi-output', { label: 'Test Synth' });
        await setState(page, 'a', 'disconnected');
        assert.equal(await status(page), 'Test Synth is gone: nothing is sent.');
        const run = await new DialogueRun(page).start();
        await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
        assert.equal(await status(page), 'Not sent: Test Synth is gone.');
        assert.deepEqual(await page.evaluate(() => window.midiSent), []);
        await setState(page, 'a', 'connected');
        assert.equal(await status(page), 'Each pass goes to Test Synth.');
        await run.goAgain('y');
        await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
        await page.waitForFunction(() => window.midiSent.length === 1);
        assert.deepEqual(await page.evaluate(() => window.midiSent[0]), ['a', harness.companionBytes('5', 'hello', 'world')]);
        assert.equal(await status(page), 'Sent to Test Synth');
      });
    });
  });
});
