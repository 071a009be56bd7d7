// Measures the naming page against its targets, in one run beside its
// floors, and exits non-zero when one is missed:
// - everything the page loads, gzip-compressed (level 9): at most 80 KiB;
// - the echo of a typed key drawn in the first animation frame after the key
//   event, for every key typed;
// - idle: the page's main-thread task time (Chromium's Performance.getMetrics
//   TaskDuration) over 5 s in each wait state at most 1 % of a core; the
//   renderer process's whole CPU time (its workers included, from
//   SystemInfo.getProcessInfo) is printed beside it, and the page's own
//   callbacks in that time (animation frames, timers, worker messages) must
//   be none: the task time also holds the browser's own housekeeping (a
//   memory purge some seconds after the page went to the background, the
//   DevTools calls of the measurement);
// - the first prompt on the screen at most 1.2 x the time the same page takes
//   to show its blank canvas without starting the program (?blank), median of
//   15 fresh loads of each, taking turns (on a 2-core machine one load
//   varies by a third), in Chromium and in Firefox ESR, from a host that
//   sends the isolation headers and from a plain one. Both times run from
//   the navigation's start to the page's first-picture mark, set in the
//   animation frame that first shows the prompt row (or the opaque blank).
'use strict';
const zlib = require('node:zlib');
const os = require('node:os');
const harness = require('./lib/harness');
const { DialogueRun } = require('./lib/dialogue');

const IDLE_SECONDS = 5;
const LOADS = 15;
const START_RATIO = 1.2;
const FIREFOX = process.env.TARNVOX_FIREFOX || '/usr/bin/firefox-esr';
const ECHO_KEYS = 40;
let failed = false;

function report(name, value, target, ok) {
  if (!ok) failed = true;
  console.log(`${ok ? 'ok  ' : 'MISS'} ${name.padEnd(58)} ${String(value).padStart(14)}   target ${target}`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function loadedBytes(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const bodies = new Map();
  page.on('response', async (response) => {
    try { bodies.set(response.url(), await response.body()); } catch { /* redirects have none */ }
  });
  await page.goto(server.url);
  await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0);
  await page.waitForTimeout(500);
  await context.close();
  let raw = 0;
  let compressed = 0;
  const files = [];
  for (const [url, body] of bodies) {
    const gzipped = zlib.gzipSync(body, { level: 9 }).length;
    raw += body.length;
    compressed += gzipped;
    files.push(`${url.replace(server.url, '') || '(page)'} ${(gzipped / 1024).toFixed(1)} KiB`);
  }
  return { raw, compressed, files };
}

// The time of the page's first-picture mark, from the navigation's start,
// in a fresh context (nothing cached). The page is looked at only once its
// load event has passed and then every quarter second, so that the test
// runs nothing in the page while it starts (a polling wait runs in every
// animation frame, just when the program starts).
async function firstPictureMs(engine, url) {
  const context = await engine.newContext();
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  let time = null;
  for (let tries = 0; time === null; ++tries) {
    if (tries === 120) throw new Error(`no first picture in ${engine.name} at ${url}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
    time = await page.evaluate(() => {
      /* global performance */
      const mark = performance.getEntriesByName('tarnvox-first-picture')[0];
      return mark ? mark.startTime : null;
    });
  }
  await context.close();
  return time;
}

// The engines the start is measured in, each with a fresh context per load.
async function startEngines(chromiumBrowser) {
  const engines = [{ name: 'Chromium', newContext: () => chromiumBrowser.newContext(), close: async () => {} }];
  const puppeteer = require('puppeteer-core');
  const firefox = await puppeteer.launch({
    browser: 'firefox', executablePath: FIREFOX, headless: true, protocol: 'webDriverBiDi',
  });
  engines.push({ name: 'Firefox', newContext: () => firefox.createBrowserContext(), close: () => firefox.close() });
  return engines;
}

async function measureStart(engine, servers) {
  for (const [name, server] of Object.entries(servers)) {
    const program = [];
    const blank = [];
    for (let i = 0; i < LOADS; ++i) {
      program.push(await firstPictureMs(engine, server.url));
      blank.push(await firstPictureMs(engine, server.url + '?blank'));
    }
    const ratio = median(program) / median(blank);
    const where = `${engine.name}, ${name} host`;
    console.log(`${where}: first prompt ${program.map((t) => t.toFixed(0)).join(' ')} ms; blank canvas ${blank.map((t) => t.toFixed(0)).join(' ')} ms`);
    report(`${where}: first prompt, median of ${LOADS}`, median(program).toFixed(1) + ' ms', '', true);
    report(`${where}: blank canvas, median of ${LOADS}`, median(blank).toFixed(1) + ' ms', '', true);
    report(`${where}: first prompt / blank canvas`, ratio.toFixed(2) + ' x', `<= ${START_RATIO} x`, ratio <= START_RATIO);
  }
}

// For each key typed at the first-line prompt: whether the canvas had changed
// by the first animation frame after the key event. A capture listener takes
// the picture before the page sees the key; a frame callback asked for after
// the page's own (which the key asked for) compares.
async function echoFrames(page) {
  await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    window.echoes = [];
    let before = null;
    window.addEventListener('keydown', () => {
      before = context.getImageData(0, 0, canvas.width, canvas.height).data;
    }, true);
    window.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      requestAnimationFrame((frameTime) => {
        const after = context.getImageData(0, 0, canvas.width, canvas.height).data;
        let changed = false;
        for (let i = 0; i < after.length; i += 4) if (after[i] !== before[i]) { changed = true; break; }
        window.echoes.push({ changed, delay: performance.now() - start, frameTime });
      });
    });
  });
  for (let i = 0; i < ECHO_KEYS; ++i) {
    await page.keyboard.press(i % 4 === 3 ? 'Backspace' : 'a');
    await page.waitForTimeout(60);
  }
  return page.evaluate(() => window.echoes);
}

// Counts, in window.ownCallbacks, every callback of the page's own that the
// browser runs: animation frames, timers and worker messages (the page
// starts no worker; one would count). Key events come only from the test. Installed
// before the page's scripts, so that an idle window can tell the page's own
// work from the browser's housekeeping in the task time.
function countOwnCallbacks() {
  /* global window */
  window.ownCallbacks = 0;
  const counted = (callback) => function (...args) {
    window.ownCallbacks += 1;
    return callback.apply(this, args);
  };
  for (const name of ['requestAnimationFrame', 'setTimeout', 'setInterval']) {
    const original = window[name];
    window[name] = function (callback, ...rest) {
      return original.call(window, typeof callback === 'function' ? counted(callback) : callback, ...rest);
    };
  }
  const OriginalWorker = window.Worker;
  window.Worker = class extends OriginalWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', () => { window.ownCallbacks += 1; });
    }
  };
}

async function idleFigures(page, cdp, browserCdp) {
  const taskDuration = async () => (await cdp.send('Performance.getMetrics')).metrics
    .find((metric) => metric.name === 'TaskDuration').value;
  const rendererCpu = async () => {
    const info = await browserCdp.send('SystemInfo.getProcessInfo');
    return info.processInfo.filter((process) => process.type === 'renderer')
      .reduce((sum, process) => sum + process.cpuTime, 0);
  };
  const ownCallbacks = () => page.evaluate(() => window.ownCallbacks);
  await page.waitForTimeout(500);
  const task0 = await taskDuration();
  const cpu0 = await rendererCpu();
  const own0 = await ownCallbacks();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const own = (await ownCallbacks()) - own0;
  const task = (await taskDuration()) - task0;
  const cpu = (await rendererCpu()) - cpu0;
  return { task: (100 * task) / IDLE_SECONDS, cpu: (100 * cpu) / IDLE_SECONDS, own };
}

(async () => {
  console.log(`machine: ${os.cpus()[0].model}, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const browser = await harness.launch();
  const servers = { headers: await harness.serve({ plain: false }), plain: await harness.serve({ plain: true }) };
  try {
    for (const [name, server] of Object.entries(servers)) {
      const loaded = await loadedBytes(browser, server);
      console.log(`loaded from the ${name} host: ${loaded.files.join(', ')}`);
      const kib = loaded.compressed / 1024;
      report(`everything the page loads (${name} host), gzip`, kib.toFixed(1) + ' KiB', '<= 80 KiB', kib <= 80);
    }

    const engines = await startEngines(browser);
    try {
      for (const engine of engines) await measureStart(engine, servers);
    } finally {
      for (const engine of engines) await engine.close();
    }

    const opened = await harness.openPage(browser, servers.headers.url, { initScript: countOwnCallbacks });
    const { page } = opened;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const browserCdp = await browser.newBrowserCDPSession();
    const run = await new DialogueRun(page).start();
    const states = [];
    states.push(['the program-number prompt', await idleFigures(page, cdp, browserCdp)]);
    await page.keyboard.press('Pause');
    states.push(['paused', await idleFigures(page, cdp, browserCdp)]);
    await page.keyboard.press('Shift');
    await run.programNumber('1');
    const echoes = await echoFrames(page);
    const drawn = echoes.filter((echo) => echo.changed).length;
    report('keys echoed in the first animation frame after the key', `${drawn} of ${echoes.length}`, 'all', drawn === echoes.length);
    report('  key event to that frame, median', median(echoes.map((e) => e.delay)).toFixed(1) + ' ms', '', true);
    states.push(['the first-line prompt', await idleFigures(page, cdp, browserCdp)]);
    await run.backspace(ECHO_KEYS, 'the emptied first line');
    await run.firstLine('A');
    await run.secondLine('B', 'F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7');
    states.push(['the go-again question', await idleFigures(page, cdp, browserCdp)]);
    await run.finish('n');
    states.push(['"Press any key to continue"', await idleFigures(page, cdp, browserCdp)]);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('page-state').textContent !== '');
    states.push(['the run ended', await idleFigures(page, cdp, browserCdp)]);
    for (const [state, figures] of states) {
      report(`idle 5 s at ${state}: main-thread tasks`, figures.task.toFixed(3) + ' %', '<= 1 % of a core', figures.task <= 1);
      report(`  the page's own callbacks (frames, timers, worker messages)`, String(figures.own), '0', figures.own === 0);
      report(`  renderer process CPU, workers included`, figures.cpu.toFixed(3) + ' %', '', true);
    }
    if (opened.problems.length) {
      console.log(opened.problems.join('\n'));
      failed = true;
    }
    await opened.context.close();
  } finally {
    await browser.close();
    for (const server of Object.values(servers)) server.stop();
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
