// How the built page behaves on the hosts it is copied to, in every engine
// of tests/web/lib/harness.js: each failure to start said on the page in
// place of the console; a rebuild put in place under a running server, after
// which a reload runs the new build whole (on a plain host whose files look
// old enough for browsers to keep them); the page opened again without its
// server, from its service worker; the page at a site's root and in a
// folder of its own, where the worker leaves the site's other pages alone;
// the manifest. And scripts/web.sh with its port taken.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const harness = require('./lib/harness');
const { DialogueRun } = require('./lib/dialogue');

const SOURCE = path.join(harness.ROOT, 'platform', 'web', 'site');

// The program's files of the built page, by their first names.
function programFiles(site) {
  const index = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  return JSON.parse(/<meta name="tarnvox-files" content='([^']*)'>/.exec(index)[1]);
}

function copyFolder(from, to) {
  fs.cpSync(from, to, { recursive: true });
  return to;
}

// Files days old, as a host keeps them: old enough for a browser to keep
// them without asking again, where the host says nothing of caching.
function ageFiles(folder, days) {
  const time = new Date(Date.now() - days * 24 * 3600 * 1000);
  for (const name of fs.readdirSync(folder)) fs.utimesSync(path.join(folder, name), time, time);
}

// Publishes a build into served with platform/web/publish.py, as
// scripts/web.sh does: the page's sources, the built program (its files
// back under their first names) and change(stagedFolder) applied first.
function publish(served, change = () => {}) {
  const staged = fs.mkdtempSync(path.join(path.dirname(served), 'staged-'));
  copyFolder(SOURCE, staged);
  for (const [first, named] of Object.entries(programFiles(harness.SITE))) {
    fs.copyFileSync(path.join(harness.SITE, named), path.join(staged, first));
  }
  fs.copyFileSync(path.join(harness.ROOT, 'data', 'tarnvox-naming.svg'), path.join(staged, 'icon.svg'));
  change(staged);
  execFileSync('python3', [path.join(harness.ROOT, 'platform', 'web', 'publish.py'), staged, served]);
  return programFiles(served);
}

// The program's files that the page loaded, by name.
async function loadedProgramFiles(page) {
  const names = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
  return [...new Set(names.map((url) => url.replace(/.*\//, '')).filter((name) => /^tarnvox\.[0-9a-f]{12}\.(js|wasm)$/.test(name)))].sort();
}

function programPair(files) {
  return Object.values(files).sort();
}

// A wasm module that imports a function the program's runtime does not
// have: a program file of another build.
const FOREIGN_WASM = Buffer.from('0061736d01000000010401600000020f0103656e76076d697373696e670000', 'hex');

let scratch;
before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnvox-hosting-'));
});
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

harness.eachEngine((t) => {
  describe('what stops the start, said on the page', () => {
    const broken = {};
    const servers = [];
    before(async () => {
      const files = programFiles(harness.SITE);
      const program = (folder) => path.join(folder, files['tarnvox.js']);
      // The wasm inside the program's script, replaced.
      const withWasm = (folder, replace) => {
        const text = fs.readFileSync(program(folder), 'latin1');
        // Emscripten 3.1.6 names it wasmBinaryFile, 3.1.69 a variable of
        // findWasmBinary; the empty prefix constant beside it is no match.
        const changed = text.replace(/(="data:application\/octet-stream;base64,)([A-Za-z0-9+/=]+)"/,
          (whole, prefix, data) => prefix + replace(data) + '"');
        assert.notEqual(changed, text, 'the program script carries its wasm');
        fs.writeFileSync(program(folder), changed, 'latin1');
      };
      const variants = {
        'no-program': (folder) => fs.rmSync(program(folder)),
        'cut-program': (folder) => fs.truncateSync(program(folder), fs.statSync(program(folder)).size >> 1),
        'cut-wasm': (folder) => withWasm(folder, (data) => data.slice(0, 4096)),
        'foreign-wasm': (folder) => withWasm(folder, () => FOREIGN_WASM.toString('base64')),
      };
      for (const [name, change] of Object.entries(variants)) {
        const folder = copyFolder(harness.SITE, path.join(scratch, `${t.engine}-${name}`));
        change(folder);
        const server = await harness.serve({ plain: false, directory: folder });
        servers.push(server);
        broken[name] = server.url;
      }
    });
    after(() => servers.forEach((server) => server.stop()));

    const NOT_TOGETHER = /^The page's files do not belong together: the site was updated while they loaded, or one of them is damaged\. Reload the page to try again\.$/;
    const cases = [
      ['opened as a file', () => 'file://' + path.join(harness.SITE, 'index.html'),
        /^This page was opened as a file, and browsers run its program only from a web server\. Run \.\/scripts\/web\.sh and open http:\/\/127\.0\.0\.1:8080\/ instead\.$/],
      ['over plain HTTP from a name that is not this computer\'s', () => t.servers.plain.remoteUrl,
        () => new RegExp(`^This page was loaded over plain HTTP from ${harness.REMOTE_NAME}, and browsers run its program only over HTTPS \\(or from this computer, localhost\\)\\. Open https://${harness.REMOTE_NAME}:${t.servers.plain.port}/ instead\\.$`)],
      ['the program script missing', () => broken['no-program'],
        /^A file of the page did not load \(tarnvox\.[0-9a-f]{12}\.js\)\. Reload the page to try again\.$/],
      ['the program script cut short', () => broken['cut-program'], NOT_TOGETHER],
      ['the wasm cut short', () => broken['cut-wasm'], NOT_TOGETHER],
      ['the wasm of another build', () => broken['foreign-wasm'], NOT_TOGETHER],
      ['a browser without WebAssembly', () => t.servers.plain.url,
        /^This browser cannot run the naming console: it has no WebAssembly\. Open the page in another browser, or in a newer version of this one\.$/,
        { initScript: 'delete window.WebAssembly;' }],
    ];
    for (const [name, url, expected, options = {}] of cases) {
      test(name, async (c) => {
        if (options.initScript && t.engine === 'webkit') {
          c.skip('WebKit runs no script of the test before the page\'s own');
          return;
        }
        const opened = await harness.openPage(t.browser, url(), { waitFor: 'problem', ...options });
        try {
          assert.match(await harness.startProblem(opened.page), typeof expected === 'function' ? expected() : expected);
          assert.equal(await opened.page.isVisible('#start-problem'), true);
          assert.equal(await opened.page.isVisible('#screen'), false, 'no black canvas');
          if (name === 'the wasm cut short') await harness.screenshot(opened.page, 'start-problem');
        } finally {
          await opened.close();
        }
      });
    }
  });

  // On Python's own static server, which says nothing of caching.
  test('a rebuild under a running plain host: a reload runs the new build whole', async (c) => {
    const served = path.join(scratch, `${t.engine}-rebuilt`, 'site');
    fs.mkdirSync(path.dirname(served));
    const first = publish(served);
    ageFiles(served, 2);
    const server = await harness.serve({ stock: true, directory: served });
    try {
      await t.withPage(c, { url: server.url }, async (page) => {
        assert.deepEqual(await loadedProgramFiles(page), programPair(first));
        await page.evaluate(() => navigator.serviceWorker.ready);
        const second = publish(served, (staged) => fs.appendFileSync(path.join(staged, 'tarnvox.js'), '\n// the next build\n'));
        ageFiles(served, 1);
        assert.notEqual(second['tarnvox.js'], first['tarnvox.js']);
        await page.reload();
        await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
        assert.deepEqual(await loadedProgramFiles(page), programPair(second));
        await new DialogueRun(page).start();
      });
    } finally {
      server.stop();
    }
  });

  test('opened again without its server, from its service worker', async (c) => {
    const folder = copyFolder(harness.SITE, path.join(scratch, `${t.engine}-offline`));
    const server = await harness.serve({ plain: true, directory: folder });
    let stopped = false;
    try {
      await t.withPage(c, { url: server.url }, async (page) => {
        await page.evaluate(() => navigator.serviceWorker.ready);
        // Ended, its port closed, before the reload.
        await server.stop();
        stopped = true;
        await page.reload();
        await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
        const run = await new DialogueRun(page).start();
        await run.programNumber('1');
      });
    } finally {
      if (!stopped) server.stop();
    }
  });

  // A site on Python's own static server with the page at its root, a copy
  // in a folder, and a page of its own with an inline script (which the
  // page's policy would refuse).
  test('at the root and in a folder: the worker answers the page alone', async (c) => {
    const site = copyFolder(harness.SITE, path.join(scratch, `${t.engine}-site`));
    copyFolder(harness.SITE, path.join(site, 'naming'));
    fs.writeFileSync(path.join(site, 'other.html'),
      '<!doctype html><title>other</title><link rel="icon" href="data:,"><script>document.title = "script ran";</script>');
    const server = await harness.serve({ stock: true, directory: site });
    const other = server.url + 'other.html';
    try {
      await t.withPage(c, { url: server.url + 'naming/' }, async (page) => {
        assert.equal(await page.evaluate(() => navigator.serviceWorker.ready.then((r) => r.scope)), server.url + 'naming/');
        await new DialogueRun(page).start();
        await page.goto(other);
        assert.equal(await page.evaluate(() => document.title), 'script ran');
        assert.equal(await page.evaluate(() => navigator.serviceWorker.controller), null, 'not in the folder\'s scope');
        await page.goto(server.url);
        await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
        assert.equal(await page.evaluate(() => navigator.serviceWorker.ready.then((r) => r.scope)), server.url);
        await page.goto(other);
        assert.equal(await page.evaluate(() => document.title), 'script ran', 'the root worker leaves it alone');
      });
    } finally {
      server.stop();
    }
  });

  test('the manifest names the page and an icon that loads', async (c) => {
    await t.withPage(c, {}, async (page) => {
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        const response = await fetch(link.href);
        const json = await response.json();
        const icons = await Promise.all(json.icons.map((icon) => fetch(new URL(icon.src, link.href)).then((r) => r.status)));
        return { json, icons, base: new URL(json.start_url, link.href).href };
      });
      assert.equal(manifest.json.name, 'Tarnvox naming utility');
      assert.equal(manifest.base, t.servers.headers.url);
      assert.deepEqual(manifest.icons, [200]);
      assert.equal(manifest.json.display, 'standalone');
    });
  });
});

test('scripts/web.sh with its port taken says so in one line and exits non-zero', async () => {
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  const { port } = taken.address();
  try {
    const result = spawnSync(path.join(harness.ROOT, 'scripts', 'web.sh'), [], {
      env: { ...process.env, PORT: String(port) }, encoding: 'utf8', timeout: 120000,
    });
    assert.equal(result.status, 1, result.stderr);
    assert.equal(result.stdout, '');
    assert.equal(result.stderr, `Port ${port} on 127.0.0.1 is in use: stop what serves there, or choose another port (PORT=${port + 1} ./scripts/web.sh).\n`);
  } finally {
    taken.close();
  }
});
