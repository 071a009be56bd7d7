// The page's keys: the characters of Windows AltGr and macOS Option, dead
// keys through composition, keys whose text is several characters, keys
// typed before the first picture, held keys let go when the keyboard goes
// away, which keys stay the browser's, and F6 out of the console and back.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./lib/harness');
const { DialogueRun, TEXTS } = require('./lib/dialogue');
const { sendEvents, keyStroke, waitForLine } = require('./lib/events');



// At the first line's prompt, with program number 1.
async function atFirstLine(page) {
  const run = await new DialogueRun(page).start();
  await run.programNumber('1');
  return run;
}

// Windows' German layout: AltGr is Ctrl+Alt, the character comes with both.
function windowsAltGr(character, code) {
  const altGraph = { ctrlKey: true, altKey: true, modifierAltGraph: true };
  return [
    ['key', 'keydown', { key: 'Control', code: 'ControlLeft', ctrlKey: true }],
    ['key', 'keydown', { key: 'AltGraph', code: 'AltRight', ...altGraph }],
    ...keyStroke(character, code, altGraph),
    ['key', 'keyup', { key: 'Control', code: 'ControlLeft', altKey: true, modifierAltGraph: true }],
    ['key', 'keyup', { key: 'AltGraph', code: 'AltRight' }],
  ];
}

harness.eachEngine((t) => {
  describe('characters typed with AltGr and Option', () => {
    test('Windows AltGr (Ctrl+Alt) types @ \\ | as the desktop does', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        await sendEvents(page, [
          ...windowsAltGr('@', 'KeyQ'), ...windowsAltGr('\\', 'Minus'), ...windowsAltGr('|', 'IntlBackslash'),
        ]);
        await waitForLine(page, TEXTS.LINE_PROMPT, '@\\|', 'the three AltGr characters');
        // Nothing stays held: the next letter is a letter, not Ctrl+letter.
        await page.keyboard.type('c');
        await waitForLine(page, TEXTS.LINE_PROMPT, '@\\|c', 'a plain c after them');
      });
    });

    test('AltGraph held as a key of its own, with Ctrl (the DevTools protocol\'s keys)', async (c) => {
      if (t.engine !== 'chromium') return c.skip('a key source of Chromium\'s');
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        await page.keyboard.down('Control');
        await page.keyboard.down('AltGraph');
        for (const character of ['@', '\\', '|']) await page.keyboard.press(character);
        await page.keyboard.up('AltGraph');
        await page.keyboard.up('Control');
        await page.keyboard.type('d');
        await waitForLine(page, TEXTS.LINE_PROMPT, '@\\|d', 'the characters and a plain d');
      });
    });

    test('macOS Option characters (Option+L is @ on a German Mac)', async (c) => {
      const onMac = () => Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' });
      if (t.engine === 'webkit') return c.skip('WebKit runs a test\'s script only after the load');
    await t.withPage(c, { initScript: onMac }, async (page) => {
        await atFirstLine(page);
        await sendEvents(page, [
          ['key', 'keydown', { key: 'Alt', code: 'AltLeft', altKey: true }],
          ...keyStroke('@', 'KeyL', { altKey: true }),
          ...keyStroke('|', 'Digit7', { altKey: true }),
          ['key', 'keyup', { key: 'Alt', code: 'AltLeft' }],
          ...keyStroke('e', 'KeyE'),
        ]);
        await waitForLine(page, TEXTS.LINE_PROMPT, '@|e', 'the Option characters and a plain e');
      });
    });
  });

  // A dead key as the browsers give it: the key "Dead", a composition with the
  // accent, the next key while composing, the composed text at the end.
  function deadKey(accent, next, composed) {
    const nextKey = next === ' ' ? ['Space', ' '] : ['Key' + next.toUpperCase(), next];
    return [
      ['key', 'keydown', { key: 'Dead', code: 'BracketLeft' }],
      ['composition', 'compositionstart', { data: '' }],
      ['composition', 'compositionupdate', { data: accent }],
      ['input', 'beforeinput', { inputType: 'insertCompositionText', data: accent, isComposing: true }],
      ['key', 'keyup', { key: 'Dead', code: 'BracketLeft', isComposing: true }],
      ['key', 'keydown', { key: nextKey[1], code: nextKey[0], isComposing: true }],
      ['composition', 'compositionupdate', { data: composed }],
      ['input', 'beforeinput', { inputType: 'insertCompositionText', data: composed, isComposing: true }],
      ['composition', 'compositionend', { data: composed }],
      ['key', 'keyup', { key: nextKey[1], code: nextKey[0] }],
    ];
  }

  describe('dead keys', () => {
    // German ^e ´e `a ^space ^^, French ¨u: ê é à ^ ^ ü (code page 437: 88 82 85 5E 5E 81).
    const SEQUENCES = [['^', 'e', 'ê'], ['´', 'e', 'é'], ['`', 'a', 'à'], ['^', ' ', '^'], ['^', '^', '^'], ['¨', 'u', 'ü']];
    const SHOWN = '\\x88\\x82\\x85^^\\x81';

    test('the composed character is typed, once', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        await sendEvents(page, SEQUENCES.flatMap(([accent, next, composed]) => deadKey(accent, next, composed)));
        await waitForLine(page, TEXTS.LINE_PROMPT, SHOWN, 'the six composed characters');
      });
    });

    test('trusted composition events (DevTools protocol input method)', async (c) => {
      if (t.engine !== 'chromium') return c.skip('the input method of Chromium\'s DevTools protocol');
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        const devtools = await page.playwright.context().newCDPSession(page.playwright);
        for (const [accent, next, composed] of SEQUENCES) {
          const key = next === ' ' ? { key: ' ', code: 'Space' } : { key: next, code: 'Key' + next.toUpperCase() };
          await devtools.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Dead', code: 'BracketLeft' });
          await devtools.send('Input.imeSetComposition', { text: accent, selectionStart: 1, selectionEnd: 1 });
          await devtools.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Dead', code: 'BracketLeft' });
          await devtools.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, windowsVirtualKeyCode: 229 });
          await devtools.send('Input.insertText', { text: composed });
          await devtools.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
        }
        await waitForLine(page, TEXTS.LINE_PROMPT, SHOWN, 'the six composed characters');
      });
    });
  });

  describe('keys the page keeps for the console', () => {
    test('a key whose text is several characters types each in turn', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        await sendEvents(page, [...keyStroke('ab', 'KeyA'), ...keyStroke('c', 'KeyC')]);
        await waitForLine(page, TEXTS.LINE_PROMPT, 'abc', 'a, b, then c');
      });
    });

    test('keys typed before the first picture wait for the console, in order', async (c) => {
      // The keys go in as soon as the page's own script has run (when it
      // hands its Module over), before the program's script runs and shows
      // its first picture, to what has the focus then.
      const typeEarly = () => {
        let module;
        Object.defineProperty(window, 'Module', {
          configurable: true,
          get: () => module,
          set(value) {
            module = value;
            if (window.earlyKeysBeforePicture !== undefined) return;
            window.earlyKeysBeforePicture = performance.getEntriesByName('tarnvox-first-picture').length === 0;
            const area = document.activeElement;
            for (const [key, code] of [['4', 'Digit4'], ['2', 'Digit2'], ['Enter', 'Enter'], ['x', 'KeyX']]) {
              for (const type of ['keydown', 'keyup']) {
                area.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true }));
              }
            }
          },
        });
      };
      if (t.engine === 'webkit') return c.skip('WebKit runs a test\'s script only after the load');
      await t.withPage(c, { initScript: typeEarly }, async (page) => {
        assert.equal(await page.evaluate(() => window.earlyKeysBeforePicture), true);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'keys', 'the console has the keyboard');
        const run = new DialogueRun(page);
        run.transcript.printLines(...TEXTS.BANNER);
        run.transcript.prompt(TEXTS.PROGRAM_PROMPT);
        run.transcript.write('42');
        run.transcript.endLine();
        run.transcript.printLines('', TEXTS.FIRST_LINE_REQUEST);
        run.transcript.prompt(TEXTS.LINE_PROMPT);
        run.transcript.write('x');
        await run.expect('42, Enter and x typed while the page loaded');
      });
    });
  });

  describe('held keys', () => {
    // Ctrl held, then the keyboard goes away without its key-up (Ctrl+Tab to
    // another tab, a window switch), or the next key says Ctrl is up: c d
    // must then be c d, not Ctrl+C Ctrl+D.
    const WAYS = {
      'the text area loses the focus': () => document.getElementById('keys').blur(),
      'the window loses the focus': () => window.dispatchEvent(new FocusEvent('blur')),
      'the page becomes hidden': () => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.visibilityState;
      },
      'the next key says Ctrl is up': () => {},
    };
    test('a held key that repeats stays held', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        await page.keyboard.type('ab');
        const ctrl = { key: 'Control', code: 'ControlLeft', ctrlKey: true };
        await sendEvents(page, [
          ['key', 'keydown', ctrl], ['key', 'keydown', { ...ctrl, repeat: true }], ['key', 'keydown', { ...ctrl, repeat: true }],
          ...keyStroke('h', 'KeyH', { ctrlKey: true }),
          ['key', 'keyup', { key: 'Control', code: 'ControlLeft' }],
        ]);
        await waitForLine(page, TEXTS.LINE_PROMPT, 'a', 'Ctrl+H, held Ctrl repeating, erased the b');
      });
    });

    test('a lost key-up leaves no key held', async (c) => {
      await t.withPage(c, {}, async (page) => {
        await atFirstLine(page);
        let typed = '';
        for (const [way, action] of Object.entries(WAYS)) {
          await sendEvents(page, [['key', 'keydown', { key: 'Control', code: 'ControlLeft', ctrlKey: true }]]);
          await page.evaluate(action);
          await page.evaluate(() => document.getElementById('keys').focus());
          await sendEvents(page, [...keyStroke('c', 'KeyC'), ...keyStroke('d', 'KeyD')]);
          typed += 'cd';
          await waitForLine(page, TEXTS.LINE_PROMPT, typed, `c d after ${way}`);
          await page.keyboard.press('Backspace');
          await page.keyboard.press('Backspace');
          typed = '';
          await waitForLine(page, TEXTS.LINE_PROMPT, typed, 'the line erased again');
        }
      });
    });
  });

  describe('keys the browser keeps', () => {
    // Whether the page kept each key from the browser (its default action
    // prevented); the window's own listener then stops reloads and the like.
    async function keptFromBrowser(page, keys) {
      await page.evaluate(() => {
        window.kept = [];
        window.addEventListener('keydown', (event) => {
          window.kept.push(event.defaultPrevented);
          event.preventDefault();
        });
      });
      const kept = {};
      for (const key of keys) {
        const before = await page.evaluate(() => window.kept.length);
        await page.keyboard.press(key);
        const flags = await page.evaluate((from) => window.kept.slice(from), before);
        kept[key] = flags[flags.length - 1];
      }
      return kept;
    }

    test('the console keeps the keys it uses; zoom, F-keys and the browser\'s chords go through', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await atFirstLine(page);
        const browserKeys = ['F5', 'F11', 'F12', 'Control+l', 'Control+r', 'Control+f', 'Control+p', 'Control+s',
          'Control+=', 'Control+-', 'Control+0', 'Alt+ArrowLeft', 'Alt+d', 'Control+Shift+I', 'Meta+r'];
        const consoleKeys = ['a', 'Shift+B', 'Tab', 'Backspace', 'Backspace', 'Control+a', 'Control+h'];
        const kept = await keptFromBrowser(page, [...browserKeys, ...consoleKeys]);
        for (const key of browserKeys) assert.equal(kept[key], false, `${key} goes to the browser`);
        for (const key of consoleKeys) assert.equal(kept[key], true, `${key} stays with the console`);
        // The browser's keys typed nothing; the console's did: a, B, a Tab's
        // six blanks, two of them erased, Ctrl+A's byte 1, erased by Ctrl+H.
        run.transcript.write('aB    ');
        await run.expect('only the console\'s keys on the line');
      });
    });

    test('F6 leaves the console for the MIDI list and comes back, at no cost to the line', async (c) => {
      await t.withPage(c, {}, async (page) => {
        const run = await atFirstLine(page);
        await run.type('1');
        await page.keyboard.press('F6');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'midi-output');
        await page.keyboard.press('F6');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
        await run.type('2', 'the line holds 1 and 2 only');
        assert.match(await page.textContent('#keys-help'), /F6/);
        assert.equal(await page.isVisible('#keys-help'), true);
      });
    });
  });
});
