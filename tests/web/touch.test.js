// Every screen: the canvas fits the screen's width (whole device pixels per
// page pixel where that keeps two or more, else the scale that just fits),
// and a phone's user types through the on-screen keyboard (input events,
// as an on-screen keyboard and an input method send them) with Enter,
// Backspace and the page's own Tab key. Screenshots of a phone (390 x 844)
// and of a 1280 x 720 window at 200 % zoom go to the test artefacts.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./lib/harness');
const { DialogueRun, TEXTS } = require('./lib/dialogue');
const { sendEvents, waitForLine } = require('./lib/events');



function canvasFit(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    return {
      devicePixels: (box.width * devicePixelRatio) / canvas.width,
      right: box.right, bottom: box.bottom, height: box.height, width: box.width,
      pageWidth: document.documentElement.scrollWidth, viewWidth: innerWidth,
      rendering: getComputedStyle(canvas).imageRendering,
    };
  });
}

harness.eachEngine((t) => {
  test('the canvas fits the width of the screen, by whole device pixels where it can', async (c) => {
    if (t.engine === 'webkit') return c.skip('the harness sets no viewport in WebKit');
    // [CSS width, device pixel ratio, device pixels per page pixel]: the room
    // is the width less the page's padding (16, or 8 at 480 and narrower) and
    // the focus outline (4) on both sides.
    const CASES = [
      [1280, 1, 1], [1280, 2, 2], [768, 2, 2], [1000, 3, 3], [600, 3, 2],
      [640, 2, (600 * 2) / 640], [390, 3, (366 * 3) / 640], [320, 1, 296 / 640],
    ];
    for (const [width, ratio, expected] of CASES) {
      await t.withPage(c, { viewport: { width, height: 800 }, deviceScaleFactor: ratio }, async (page) => {
        const fit = await canvasFit(page);
        const what = `${width} CSS pixels at ${ratio}: ${JSON.stringify(fit)}`;
        assert.ok(Math.abs(fit.devicePixels - expected) < 0.01, what);
        assert.ok(Math.abs(fit.height * 4 - fit.width * 3) < 0.5, 'the 4:3 shape kept: ' + what);
        assert.ok(fit.pageWidth <= fit.viewWidth, 'nothing wider than the screen: ' + what);
        assert.equal(fit.rendering, 'pixelated');
      });
    }
  });

  test('a phone: the whole console on the screen, typed through the on-screen keyboard', async (c) => {
    if (t.engine === 'webkit') return c.skip('the harness sets no viewport in WebKit');
    await t.withPage(c, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, touch: true }, async (page) => {
      const fit = await canvasFit(page);
      assert.ok(fit.right <= 390 && fit.pageWidth <= 390, JSON.stringify(fit));
      assert.equal(await page.isVisible('#touch-tab'), true, 'the Tab key a phone lacks');
      await page.evaluate(() => document.getElementById('keys').blur());
      // A tap on the console gives it the focus, which brings up the keyboard.
      await page.click('#console');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
      const run = await new DialogueRun(page).start();
      // Android keyboards send key code 229 for their keys, then the text.
      const typeText = (data) => sendEvents(page, [
        ['key', 'keydown', { key: 'Unidentified', keyCode: 229 }],
        ['input', 'beforeinput', { inputType: 'insertText', data }],
        ['key', 'keyup', { key: 'Unidentified', keyCode: 229 }],
      ]);
      await typeText('5');
      await sendEvents(page, [['input', 'beforeinput', { inputType: 'insertLineBreak' }]]);
      await waitForLine(page, TEXTS.LINE_PROMPT, '', 'the first-line prompt after 5 and Enter');
      await typeText('xyz');
      await sendEvents(page, [['input', 'beforeinput', { inputType: 'deleteContentBackward' }]]);
      await page.click('#touch-tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'keys', 'the focus stays with the console');
      // An input method's composition ("か" has no glyph; "é" does).
      await sendEvents(page, [
        ['composition', 'compositionstart', { data: '' }],
        ['composition', 'compositionupdate', { data: 'é' }],
        ['input', 'beforeinput', { inputType: 'insertCompositionText', data: 'é', isComposing: true }],
        ['composition', 'compositionend', { data: 'é' }],
      ]);
      await waitForLine(page, TEXTS.LINE_PROMPT, 'xy      \\x82', 'x, y, z erased, a Tab and é');
      // A phone's keyboard composes whole words: the echo follows each
      // update, and a correction is erased and typed anew.
      const update = (data) => sendEvents(page, [
        ['key', 'keydown', { key: 'Unidentified', keyCode: 229, isComposing: true }],
        ['composition', 'compositionupdate', { data }],
        ['input', 'beforeinput', { inputType: 'insertCompositionText', data, isComposing: true }],
        ['key', 'keyup', { key: 'Unidentified', keyCode: 229, isComposing: true }],
      ]);
      await sendEvents(page, [['input', 'beforeinput', { inputType: 'deleteContentBackward' }]]);
      await sendEvents(page, [['composition', 'compositionstart', { data: '' }]]);
      for (const data of ['h', 'he', 'hel']) await update(data);
      await waitForLine(page, TEXTS.LINE_PROMPT, 'xy      hel', 'the word as it grows');
      await update('hex');
      await sendEvents(page, [['composition', 'compositionend', { data: 'help' }]]);
      await waitForLine(page, TEXTS.LINE_PROMPT, 'xy      help', 'the word as the keyboard corrected it');
      assert.deepEqual(await page.evaluate(() => { const area = document.getElementById('keys'); return [area.value, area.selectionStart, area.selectionEnd]; }),
        [' ', 0, 1], 'the text area keeps its one blank, selected');
      await harness.screenshot(page, 'phone-390x844');
    });
  });

  test('a 1280 x 720 window at 200 % zoom: the console fits, the question in view', async (c) => {
    if (t.engine === 'webkit') return c.skip('the harness sets no viewport in WebKit');
    await t.withPage(c, { viewport: { width: 640, height: 360 }, deviceScaleFactor: 2 }, async (page) => {
      const run = await new DialogueRun(page).start();
      await run.wholePass('1', 'A', 'B', 'F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7');
      const fit = await canvasFit(page);
      assert.ok(fit.right <= 640 && fit.pageWidth <= 640, JSON.stringify(fit));
      // The row being typed, the question, is scrolled into view.
      const question = await page.evaluate(() => {
        const box = document.getElementById('screen').getBoundingClientRect();
        const row = Number(document.querySelector('#console-text > [aria-current=true]') &&
          Array.from(document.querySelectorAll('#console-text > [role=listitem]'))
            .findIndex((item) => item.getAttribute('aria-current') === 'true'));
        const rowHeight = box.height / 30;
        return { top: box.top + row * rowHeight, bottom: box.top + (row + 1) * rowHeight, row, innerHeight };
      });
      assert.ok(question.row > 20 && question.top >= 0 && question.bottom <= question.innerHeight, JSON.stringify(question));
      await harness.screenshot(page, 'zoom-200-question');
      // The keyboard reaches the list below the console, which scrolls into view.
      await page.keyboard.press('F6');
      const listInView = await page.evaluate(() => {
        const box = document.getElementById('midi-output').getBoundingClientRect();
        return box.top >= 0 && box.bottom <= innerHeight;
      });
      assert.equal(listInView, true);
      await harness.screenshot(page, 'zoom-200-list');
    });
  });
});
