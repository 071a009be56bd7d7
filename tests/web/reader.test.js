// The console's text for screen readers: the rows beside the canvas, the
// same as the canvas shows, in the accessibility tree (read from the
// DevTools protocol's full tree, as assistive technology gets it); the
// polite live region, which reads new rows and additions without the echo
// of typed keys, at most 20 rows; and the SYSEX text as selectable text.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./lib/harness');
const { DialogueRun, TEXTS } = require('./lib/dialogue');

const HELLO_WORLD_SYSEX = 'F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7';
const FIRST_PASS_SYSEX = 'F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7';



// The rows as the reader holds them, waited for until they equal the
// canvas's rows (they are set in the frame that draws them).
async function readerMatchesCanvas(page) {
  let shown = null;
  let read = null;
  const end = Date.now() + harness.SCREEN_TIMEOUT_MS;
  while (Date.now() < end) {
    shown = (await harness.readScreen(page)).rows.map((row) => row.replace(/ +$/, ''));
    read = await page.evaluate(() => Array.from(document.querySelectorAll('#console-text > [role=listitem]'),
      (item) => item.textContent));
    if (JSON.stringify(shown) === JSON.stringify(read)) return read;
    await page.waitForTimeout(50);
  }
  assert.deepEqual(read, shown, 'the reader\'s rows are the canvas\'s rows');
  return read;
}

// Every text of the accessibility tree, under the node with the given name.
async function accessibleTexts(page, name) {
  const devtools = await page.playwright.context().newCDPSession(page.playwright);
  const { nodes } = await devtools.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const top = nodes.find((node) => node.name && node.name.value === name);
  assert.ok(top, `the accessibility tree has "${name}"`);
  const texts = [];
  const visit = (node) => {
    if (node.role && node.role.value === 'StaticText' && node.name) texts.push(node.name.value);
    for (const child of node.childIds || []) if (byId.has(child)) visit(byId.get(child));
  };
  visit(top);
  return { role: top.role.value, texts };
}

function news(page) {
  return page.evaluate(() => Array.from(document.getElementById('console-news').children, (item) => item.textContent));
}

harness.eachEngine((t) => {
  test('a whole pass is in the accessibility tree, row for row as on the canvas', async (c) => {
    await t.withPage(c, {}, async (page) => {
      const run = await new DialogueRun(page).start();
      await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
      const rows = await readerMatchesCanvas(page);
      assert.ok(rows.includes(HELLO_WORLD_SYSEX));
      // The accessibility tree itself, where the DevTools protocol gives it.
      if (t.engine === 'chromium') {
        const tree = await accessibleTexts(page, 'Console text');
        assert.equal(tree.role, 'list');
        for (const row of run.transcript.rows().filter((row) => row !== '')) {
          assert.ok(tree.texts.includes(row), `the tree holds ${JSON.stringify(row)}`);
        }
      }
      assert.equal(await page.getAttribute('#console-text', 'role'), 'list');
      assert.equal(await page.getAttribute('#console-text', 'aria-label'), 'Console text');
      assert.equal(await page.getAttribute('#console-news', 'aria-live'), 'polite');
    });
  });

  test('the live region reads new rows once, without the echo of typed keys', async (c) => {
    await t.withPage(c, {}, async (page) => {
      const run = await new DialogueRun(page).start();
      const heard = await news(page);
      for (const line of ['.:. Kestrune .:.', TEXTS.BANNER[1], TEXTS.PROGRAM_PROMPT.trim()]) {
        assert.ok(heard.includes(line), `the start reads ${JSON.stringify(line)}: ${JSON.stringify(heard)}`);
      }
      await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
      await readerMatchesCanvas(page);
      const all = await news(page);
      for (const line of ['SYSEX String:', HELLO_WORLD_SYSEX, TEXTS.QUESTION.trim(), TEXTS.SECOND_LINE_REQUEST]) {
        assert.equal(all.filter((item) => item === line).length, 1, `${JSON.stringify(line)} read once: ${JSON.stringify(all)}`);
      }
      for (const typed of ['5', 'hello', 'world', 'h', 'w']) {
        assert.ok(!all.some((item) => item.includes(typed) && !item.includes(' ')), `the echo of ${typed} is not read again: ${JSON.stringify(all)}`);
      }
      assert.ok(!all.some((item) => /hello|world/.test(item)), JSON.stringify(all));
      // The region keeps at most 20 rows.
      await run.goAgain('y');
      await run.wholePass('1', 'A', 'B', FIRST_PASS_SYSEX);
      await readerMatchesCanvas(page);
      const later = await news(page);
      assert.ok(later.length <= 20, `${later.length} rows in the live region`);
      assert.ok(later.includes(FIRST_PASS_SYSEX));
    });
  });

  test('the SYSEX text is on the page as text to select and copy', async (c) => {
    await t.withPage(c, {}, async (page) => {
      assert.equal(await page.isVisible('#sysex'), false, 'nothing to show before the first pass');
      const run = await new DialogueRun(page).start();
      await run.wholePass('5', 'hello', 'world', HELLO_WORLD_SYSEX);
      assert.equal(await page.isVisible('#sysex'), true);
      assert.equal(await page.textContent('#sysex-text'), HELLO_WORLD_SYSEX);
      const selected = await page.evaluate(() => {
        const range = document.createRange();
        range.selectNodeContents(document.getElementById('sysex-text'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return getSelection().toString();
      });
      assert.equal(selected, HELLO_WORLD_SYSEX);
    });
  });
});
