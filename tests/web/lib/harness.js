// Drives the naming page in the browser engines Debian ships, for the
// browser tests: serves build-web/site/ from 127.0.0.1 as a host with
// headers and as a plain static host (platform/web/serve.py), opens the page
// in a fresh browser context, reads the canvas back as the 80 x 30 text grid
// (decoded with the console's own font table, console/screen/font_8x16.cpp),
// types keys as trusted key events and reads the clipboard.
//
// The engines, and what drives them (no browser is downloaded):
//   chromium  Debian's Chromium, headless, through playwright-core;
//   firefox   Debian's Firefox ESR, headless, through puppeteer-core over
//             WebDriver BiDi;
//   webkit    WebKitGTK's MiniBrowser through WebKitWebDriver (WebDriver
//             classic), on an Xvfb display of its own; its clipboard is
//             that display's CLIPBOARD selection.
// TARNVOX_WEB_ENGINES=chromium,firefox picks some of them.
//
// The API a test file uses (the same in every engine):
//
//   harness.eachEngine((t) => { test(...) })
//       one describe() per engine, with the browser and both servers set up
//       before its tests and closed after them. t.engine is the engine's
//       name, t.servers.headers and t.servers.plain the two hosts ({ url }),
//       t.browser the launched browser. harness.serve({ plain, stock,
//       directory }) starts another host.
//   await t.withPage(testContext, options, async (page, opened) => {...}, server)
//       opens server's page (default t.servers.headers; options.url for
//       another) and waits for the program's first picture (failing with
//       the page's sentence where it shows why it cannot start), runs the
//       body, then checks that the page logged no errors, and closes the
//       page. testContext (node:test's) is for the test's own use, such as
//       testContext.skip(reason). options:
//         midi: 'output' | 'none' | 'refused'   a recording Web MIDI in
//             place of the browser's (window.midiSent, window.midiRequests,
//             window.midiAccess);
//         failClipboard: true   every clipboard write is refused;
//         initScript: function   runs in the page before its own scripts
//             (in WebKit, which has no such hook, right after the load);
//         deviceScaleFactor: N   (Chromium; Firefox with a viewport);
//         viewport: { width, height }, touch: true   the window's CSS size
//             and a phone's touch screen (Chromium and Firefox);
//         waitFor: 'picture' (default) | 'problem' | 'load'   what opening
//             waits for: the first picture, the page's start problem, or
//             the load only;
//         allowProblems: true   no check of the logged errors.
//       opened.problems() resolves to the errors logged so far.
//   harness.openPage(browser, url, options) -> { page, problems, close }
//       the same without the test around it (waitFor 'picture' fails with
//       the page's start problem, if it shows one).
//   page (a subset of Playwright's Page, the same in every engine):
//       page.engine, goto(url), reload(), evaluate(fn, arg),
//       waitForFunction(fn, arg, { timeout }), waitForTimeout(ms),
//       keyboard.press(key) ('Enter', 'Control+Pause', 'a'),
//       keyboard.type(text), keyboard.down(key), keyboard.up(key),
//       focus(selector), click(selector) (a real click), textContent(selector),
//       getAttribute(selector, name), isVisible(selector),
//       dispatchEvent(selector, type), selectOption(selector, { label }),
//       count(selector), screenshot({ path }).
//   harness.readScreen(page), harness.waitForScreen(page, condition, text),
//   harness.clipboardText(page), harness.screenshot(page, name),
//   harness.startProblem(page) (the page's start problem, '' when none),
//   harness.companionBytes(number, first, second).
//   harness.launch() with no engine is Playwright's own Chromium browser,
//   and openPage() on it gives Playwright's own page as { context, page,
//   problems } (for tests/web/measure.js, which uses the DevTools protocol).
'use strict';
const { describe, before, after } = require('node:test');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const SITE = process.env.TARNVOX_WEB_SITE || path.join(ROOT, 'build-web', 'site');
const CHROMIUM = process.env.TARNVOX_CHROMIUM || '/usr/lib/chromium/chromium';
const FIREFOX = process.env.TARNVOX_FIREFOX || '/usr/bin/firefox-esr';
const MINIBROWSER = process.env.TARNVOX_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ARTIFACTS = process.env.TARNVOX_WEB_ARTIFACTS || path.join(ROOT, 'build-web', 'test-artifacts');
const ENGINES = ['chromium', 'firefox', 'webkit'];
const COLUMNS = 80;
const ROWS = 30;
const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
// Generous: a loaded 2-core machine runs several browsers at once.
const SCREEN_TIMEOUT_MS = 20000;
// A name that is not this machine's, which every engine resolves to
// 127.0.0.1: a page served from it over http is no secure context.
const REMOTE_NAME = 'tarnvox.test';

function engines() {
  const chosen = (process.env.TARNVOX_WEB_ENGINES || ENGINES.join(',')).split(',').filter(Boolean);
  for (const engine of chosen) if (!ENGINES.includes(engine)) throw new Error('unknown engine ' + engine);
  return chosen;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// --- Serving -----------------------------------------------------------------

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts serve.py on the folder (default: the built site); resolves once it
// listens. plain: a plain static host, no headers of ours; stock: Python's
// own static server (python3 -m http.server) in place of serve.py.
async function serve({ plain, stock, directory = SITE }) {
  const port = await freePort();
  const args = stock
    ? ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', directory, String(port)]
    : [path.join(ROOT, 'platform', 'web', 'serve.py'), '--port', String(port), directory];
  if (plain && !stock) args.splice(1, 0, '--plain');
  const child = spawn('python3', args, { stdio: ['ignore', 'pipe', stock ? 'ignore' : 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', (code) => reject(new Error('serve.py ended with ' + code)));
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    remoteUrl: `http://${REMOTE_NAME}:${port}/`,
    port,
    // Resolves once the server has ended.
    stop: () => {
      const ended = child.exitCode !== null || child.signalCode !== null
        ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
      child.kill();
      return ended;
    },
  };
}

// --- What the tests put in place of the browser's own ----------------------

// A recording MIDI output in place of the browser's Web MIDI, which has no
// device here: what the page sends is kept in window.midiSent.
function fakeMidi(kind) {
  /* global window, navigator */
  window.midiSent = [];
  window.midiRequests = [];
  const output = {
    id: 'synth-1', name: 'Test Synth', state: 'connected', connection: 'open', type: 'output',
    send(data) { window.midiSent.push(Array.from(data)); },
  };
  const access = { inputs: new Map(), outputs: new Map(kind === 'none' ? [] : [[output.id, output]]),
                   sysexEnabled: true, onstatechange: null };
  // The test connects and disconnects outputs through it.
  window.midiAccess = access;
  Object.defineProperty(navigator, 'requestMIDIAccess', {
    configurable: true,
    value(options) {
      window.midiRequests.push(options);
      if (kind === 'refused') {
        return Promise.reject(new DOMException('Permission to use MIDI was denied.', 'NotAllowedError'));
      }
      return Promise.resolve(access);
    },
  });
}

function failingClipboard() {
  /* global navigator */
  Object.defineProperty(navigator.clipboard, 'writeText', {
    configurable: true,
    value: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')),
  });
}

// Collects what the page logs as errors, for the engine that cannot listen
// to its console from outside.
function collectProblems() {
  /* global window, console */
  window.tarnvoxProblems = [];
  const error = console.error.bind(console);
  console.error = (...args) => {
    window.tarnvoxProblems.push('console error: ' + args.join(' '));
    error(...args);
  };
  window.addEventListener('error', (event) => window.tarnvoxProblems.push('page error: ' + event.message));
  window.addEventListener('unhandledrejection',
    (event) => window.tarnvoxProblems.push('page error: ' + (event.reason && event.reason.message)));
}

// The scripts that options ask for, as source text: a function (called
// with its argument) or a script's text. The first blank document of a new
// page (Firefox runs them there too, with an empty location) is left alone.
function initScripts({ midi, failClipboard, initScript }) {
  const scripts = [];
  if (midi) scripts.push([fakeMidi, midi]);
  if (failClipboard) scripts.push([failingClipboard, undefined]);
  if (initScript) scripts.push([initScript, undefined]);
  return scripts.map(([script, argument]) => {
    const body = typeof script === 'function' ? `(${script})(${JSON.stringify(argument)});` : script;
    return `if (/^(https?|file):$/.test(location.protocol)) {\n${body}\n}`;
  });
}

// Keys by Playwright's names, in WebDriver's code points.
const WEBDRIVER_KEYS = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009',
  Alt: '\uE00A', Pause: '\uE00B', Escape: '\uE00C', Space: ' ', PageUp: '\uE00E',
  PageDown: '\uE00F', End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', Insert: '\uE016', Delete: '\uE017', Meta: '\uE03D',
};
for (let n = 1; n <= 12; ++n) WEBDRIVER_KEYS['F' + n] = String.fromCharCode(0xe031 + n - 1);

function keyParts(combination) {
  return combination === '+' ? ['+'] : combination.split('+');
}

// The page's own evaluation helpers, the same on every engine: selector
// functions run in the page.
const DOM = {
  textContent: (selector) => {
    const element = document.querySelector(selector);
    return element ? element.textContent : null;
  },
  getAttribute: ([selector, name]) => {
    const element = document.querySelector(selector);
    return element ? element.getAttribute(name) : null;
  },
  isVisible: (selector) => {
    const element = document.querySelector(selector);
    if (!element) return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
  },
  focus: (selector) => document.querySelector(selector).focus(),
  dispatchEvent: ([selector, type]) => {
    document.querySelector(selector).dispatchEvent(new Event(type, { bubbles: true }));
  },
  selectOption: ([selector, label]) => {
    const list = document.querySelector(selector);
    const option = Array.from(list.options).find((o) => o.text === label);
    if (!option) throw new Error('no option ' + label);
    list.value = option.value;
    list.dispatchEvent(new Event('input', { bubbles: true }));
    list.dispatchEvent(new Event('change', { bubbles: true }));
  },
  count: (selector) => document.querySelectorAll(selector).length,
};

// What every engine's page has on top of its own evaluate, wait and keys.
function addCommonMethods(page) {
  page.textContent = (selector) => page.evaluate(DOM.textContent, selector);
  page.getAttribute = (selector, name) => page.evaluate(DOM.getAttribute, [selector, name]);
  page.isVisible = (selector) => page.evaluate(DOM.isVisible, selector);
  page.focus = (selector) => page.evaluate(DOM.focus, selector);
  page.dispatchEvent = (selector, type) => page.evaluate(DOM.dispatchEvent, [selector, type]);
  page.selectOption = (selector, { label }) => page.evaluate(DOM.selectOption, [selector, label]);
  page.count = (selector) => page.evaluate(DOM.count, selector);
  page.waitForTimeout = (ms) => sleep(ms);
  return page;
}

// --- Chromium (playwright-core) ---------------------------------------------

async function launchChromium() {
  const { chromium } = require('playwright-core');
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--host-resolver-rules=MAP ${REMOTE_NAME} 127.0.0.1`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

async function chromiumPage(browser, url, options) {
  const context = await browser.newContext({
    deviceScaleFactor: options.deviceScaleFactor || 1, ...(options.viewport ? { viewport: options.viewport } : {}),
    ...(options.touch ? { isMobile: true, hasTouch: true } : {}),
  });
  // Only a secure page may have them (not one from a name over plain http).
  const { origin, hostname } = new URL(url);
  if (origin.startsWith('https:') || hostname === '127.0.0.1') {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  }
  for (const source of initScripts(options)) await context.addInitScript(source);
  const own = await context.newPage();
  const problems = [];
  own.on('console', (message) => {
    if (message.type() === 'error') problems.push('console error: ' + message.text());
  });
  own.on('pageerror', (error) => problems.push('page error: ' + error.message));
  const page = addCommonMethods({
    engine: 'chromium',
    playwright: own,
    goto: (to) => own.goto(to),
    reload: () => own.reload(),
    evaluate: (fn, arg) => own.evaluate(fn, arg),
    waitForFunction: (fn, arg, { timeout = SCREEN_TIMEOUT_MS } = {}) => own.waitForFunction(fn, arg, { timeout }),
    keyboard: own.keyboard,
    click: (selector) => own.click(selector),
    screenshot: (shot) => own.screenshot(shot),
    clipboardText: () => own.evaluate(() => navigator.clipboard.readText()),
    on: (...args) => own.on(...args),
  });
  return { page, problems: async () => problems.slice(), close: () => context.close() };
}

// --- Firefox ESR (puppeteer-core over WebDriver BiDi) ------------------------

async function launchFirefox() {
  const puppeteer = require('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox', executablePath: FIREFOX, headless: true,
    extraPrefsFirefox: {
      // The page may read the clipboard back without the paste menu.
      'dom.events.testing.asyncClipboard': true,
      'network.dns.forceResolve': '127.0.0.1',
    },
  });
}

// Puppeteer names the space bar by its character.
function puppeteerKeyboard(keyboard) {
  const name = (key) => (key === 'Space' ? ' ' : key);
  return {
    async press(combination) {
      const parts = keyParts(combination).map(name);
      for (const part of parts.slice(0, -1)) await keyboard.down(part);
      await keyboard.press(parts[parts.length - 1]);
      for (const part of parts.slice(0, -1).reverse()) await keyboard.up(part);
    },
    type: (text) => keyboard.type(text),
    down: (key) => keyboard.down(name(key)),
    up: (key) => keyboard.up(name(key)),
  };
}

async function firefoxPage(browser, url, options) {
  const context = await browser.createBrowserContext();
  const own = await context.newPage();
  if (options.viewport) {
    await own.setViewport({ ...options.viewport, deviceScaleFactor: options.deviceScaleFactor || 1,
                            isMobile: Boolean(options.touch), hasTouch: Boolean(options.touch) });
  }
  for (const source of initScripts(options)) await own.evaluateOnNewDocument(source);
  const problems = [];
  own.on('console', (message) => {
    if (message.type() === 'error') problems.push('console error: ' + message.text());
  });
  own.on('pageerror', (error) => problems.push('page error: ' + error.message));
  const page = addCommonMethods({
    engine: 'firefox',
    goto: (to) => own.goto(to),
    reload: () => own.reload(),
    evaluate: (fn, arg) => own.evaluate(fn, arg),
    waitForFunction: (fn, arg, { timeout = SCREEN_TIMEOUT_MS } = {}) =>
      own.waitForFunction(fn, { timeout, polling: 50 }, arg),
    keyboard: puppeteerKeyboard(own.keyboard),
    click: (selector) => own.click(selector),
    screenshot: (shot) => own.screenshot(shot),
    clipboardText: () => own.evaluate(() => navigator.clipboard.readText()),
  });
  return { page, problems: async () => problems.slice(), close: () => context.close() };
}

// --- WebKitGTK (WebKitWebDriver, WebDriver classic) --------------------------

// An Xvfb display of its own (the number Xvfb picks), WebKitWebDriver on it.
// -noreset: by default the X server resets when its last client leaves, and
// drops a client whose connection came in meanwhile. Every test's session
// ends its MiniBrowser and the next one starts at once, so on a busy machine
// the new MiniBrowser could meet the reset ("cannot open display"); it then
// exits and WebKitWebDriver, which does not notice, leaves the new-session
// request unanswered for good. Two clients at once against a resetting Xvfb
// beside stress-ng --cpu 8: 23 and 24 of 800 could not open the display;
// with -noreset none of 800.
async function launchWebKit() {
  const display = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    display.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve(text.trim());
    });
    display.once('exit', (code) => reject(new Error('Xvfb ended with ' + code)));
  });
  const environment = { ...process.env, DISPLAY: ':' + number };
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', ['--port=' + port], { stdio: ['ignore', 'ignore', 'inherit'], env: environment });
  const base = `http://127.0.0.1:${port}`;
  // WebDriver tells that a driver is ready only by answering /status.
  for (let tries = 0; ; ++tries) {
    try {
      const response = await fetch(base + '/status');
      if (response.ok) break;
    } catch (error) {
      if (tries > 200) throw new Error('WebKitWebDriver did not answer: ' + error.message);
    }
    await sleep(50);
  }
  return {
    engine: 'webkit', base, display: ':' + number, environment,
    async close() {
      driver.kill();
      display.kill();
    },
  };
}

// timeout (ms): a bound for a request WebKitWebDriver might never answer.
async function webDriver(base, method, route, body, timeout) {
  const response = await fetch(base + route, {
    method, headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeout ? AbortSignal.timeout(timeout) : undefined,
  }).catch((error) => {
    throw error.name === 'TimeoutError' ? new Error(`WebDriver ${route}: no answer in ${timeout} ms`) : error;
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${route}: ${reply.value.error}: ${reply.value.message}`);
  return reply.value;
}

async function webkitPage(driver, url, options) {
  const capabilities = {
    'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
    // A page that never finishes loading fails in a minute, not WebDriver's
    // default five.
    timeouts: { script: SCREEN_TIMEOUT_MS * 3, pageLoad: SCREEN_TIMEOUT_MS * 3 },
  };
  // WebKit resolves names by the system's means only: the remote name
  // reaches our server through it as a proxy.
  const remotePort = new URL(url).hostname === REMOTE_NAME && new URL(url).port;
  if (remotePort) capabilities.proxy = { proxyType: 'manual', httpProxy: '127.0.0.1:' + remotePort };
  // WebKitWebDriver does not notice a MiniBrowser that ended at its start
  // (one that could not open the display, say: its words are in the output)
  // and never answers; a start takes seconds.
  const session = await webDriver(driver.base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } },
    SCREEN_TIMEOUT_MS * 3);
  const route = '/session/' + session.sessionId;
  const call = (method, where, body) => webDriver(driver.base, method, route + where, body);
  const scripts = initScripts(options);

  // Runs fn(arg) in the page and resolves to what it resolves to.
  async function evaluate(fn, arg) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn})(arguments[0])).then(
        (value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String(error && error.message || error) }));`;
    const result = await call('POST', '/execute/async', { script, args: [arg === undefined ? null : arg] });
    if (result.error !== undefined) throw new Error('in the page: ' + result.error);
    return result.value;
  }

  async function afterLoad() {
    await evaluate(collectProblems);
    for (const source of scripts) await call('POST', '/execute/sync', { script: source, args: [] });
  }

  async function keyActions(actions) {
    await call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
  const code = (key) => WEBDRIVER_KEYS[key] || key;
  const keyboard = {
    async press(combination) {
      const parts = keyParts(combination).map(code);
      await keyActions([...parts.map((value) => ({ type: 'keyDown', value })),
                        ...parts.reverse().map((value) => ({ type: 'keyUp', value }))]);
    },
    async type(text) {
      for (const character of text) await keyboard.press(character === ' ' ? 'Space' : character);
    },
    down: (key) => keyActions([{ type: 'keyDown', value: code(key) }]),
    up: (key) => keyActions([{ type: 'keyUp', value: code(key) }]),
  };

  const page = addCommonMethods({
    engine: 'webkit',
    async goto(to) {
      await call('POST', '/url', { url: to });
      await afterLoad();
    },
    async reload() {
      await call('POST', '/refresh', {});
      await afterLoad();
    },
    evaluate,
    async waitForFunction(fn, arg, { timeout = SCREEN_TIMEOUT_MS } = {}) {
      const end = Date.now() + timeout;
      for (;;) {
        const value = await evaluate(fn, arg);
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${fn}`);
        await sleep(50);
      }
    },
    keyboard,
    async click(selector) {
      const element = await call('POST', '/element', { using: 'css selector', value: selector });
      await call('POST', `/element/${Object.values(element)[0]}/click`, {});
    },
    // WebKit's screenshot is the last picture it drew: the page draws its
    // latest state first.
    async screenshot({ path: file }) {
      await evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      fs.writeFileSync(file, Buffer.from(await call('GET', '/screenshot'), 'base64'));
    },
    clipboardText() {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: driver.environment, encoding: 'utf8' });
    },
  });
  return {
    page,
    problems: () => evaluate(() => window.tarnvoxProblems || []),
    close: () => call('DELETE', '', undefined),
  };
}

// --- Engines -----------------------------------------------------------------

// Without an engine: Playwright's Chromium browser itself (measure.js).
async function launch(engine) {
  if (engine === undefined) return launchChromium();
  const launchers = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit };
  const browser = await launchers[engine]();
  return { engine, own: browser, close: () => browser.close() };
}

// The page's start problem: the sentence it shows in place of the console.
function startProblem(page) {
  return page.evaluate(() => {
    const problem = document.getElementById('start-problem');
    return problem && !problem.hidden ? problem.textContent : '';
  });
}

const PICTURE_OR_PROBLEM = () => {
  const problem = document.getElementById('start-problem');
  return performance.getEntriesByName('tarnvox-first-picture').length > 0 || (problem && !problem.hidden);
};

// Opens url in a new context of the browser and waits as options.waitFor
// says (the first picture by default).
async function openPage(browser, url, options = {}) {
  if (!browser.engine) return openPlaywrightPage(browser, url, options);
  const { engine, own } = browser;
  const opened = await { chromium: chromiumPage, firefox: firefoxPage, webkit: webkitPage }[engine](own, url, options);
  const waitFor = options.waitFor || 'picture';
  try {
    await opened.page.goto(url);
    if (waitFor !== 'load') {
      await opened.page.waitForFunction(PICTURE_OR_PROBLEM, null, { timeout: SCREEN_TIMEOUT_MS });
      const problem = await startProblem(opened.page);
      if (waitFor === 'picture' && problem) {
        const failure = new Error(`the page did not start in ${engine}: ${problem}`);
        failure.startProblem = problem;
        throw failure;
      }
      if (waitFor === 'problem' && !problem) throw new Error(`the page started in ${engine}, with no problem to show`);
    }
  } catch (error) {
    await opened.close();
    throw error;
  }
  return opened;
}

// Playwright's own page in a new context of Playwright's browser, for
// measure.js: { context, page, problems } with the problems as an array.
async function openPlaywrightPage(browser, url, options) {
  const context = await browser.newContext({ deviceScaleFactor: options.deviceScaleFactor || 1 });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(url).origin });
  for (const source of initScripts(options)) await context.addInitScript(source);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push('console error: ' + message.text());
  });
  page.on('pageerror', (error) => problems.push('page error: ' + error.message));
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('tarnvox-first-picture').length > 0,
    null, { timeout: SCREEN_TIMEOUT_MS });
  return { context, page, problems };
}

// One describe() per engine; see the top of this file.
function eachEngine(body) {
  for (const engine of engines()) {
    describe(engine, () => {
      const t = { engine, browser: null, servers: {} };
      before(async () => {
        t.browser = await launch(engine);
        t.servers.headers = await serve({ plain: false });
        t.servers.plain = await serve({ plain: true });
      });
      after(async () => {
        if (t.browser) await t.browser.close();
        for (const server of Object.values(t.servers)) server.stop();
      });
      t.withPage = async (testContext, options = {}, run, server = t.servers.headers) => {
        const opened = await openPage(t.browser, options.url || server.url, options);
        try {
          await run(opened.page, opened);
          if (!options.allowProblems) {
            const assert = require('node:assert/strict');
            assert.deepEqual(await opened.problems(), [], 'the page reported no errors');
          }
        } finally {
          await opened.close();
        }
      };
      body(t);
    });
  }
}

// --- Reading the canvas ------------------------------------------------------

let glyphTable = null;

// Glyph rows (16 bytes as a string key) -> code, from the console's font table;
// where glyphs look alike (the blanks) the printable ASCII one wins.
function glyphs() {
  if (glyphTable) return glyphTable;
  const source = fs.readFileSync(path.join(ROOT, 'console', 'screen', 'font_8x16.cpp'), 'ascii');
  let body = source.slice(source.indexOf('{', source.indexOf('FONT_8X16')) + 1, source.lastIndexOf('}'));
  body = body.replace(/\/\/[^\n]*/g, '');
  const values = body.match(/\d+/g).map(Number);
  if (values.length !== 256 * 128) throw new Error('unexpected font table');
  const order = [];
  for (let code = 32; code < 127; ++code) order.push(code);
  for (let code = 0; code < 32; ++code) order.push(code);
  for (let code = 127; code < 256; ++code) order.push(code);
  glyphTable = new Map();
  for (const code of order) {
    const rows = [];
    for (let y = 0; y < CELL_HEIGHT; ++y) {
      let byte = 0;
      for (let x = 0; x < CELL_WIDTH; ++x) if (values[code * 128 + y * 8 + x]) byte |= 0x80 >> x;
      rows.push(byte);
    }
    const key = rows.join(',');
    if (!glyphTable.has(key)) glyphTable.set(key, code);
  }
  return glyphTable;
}

const CP437_HIGH = Buffer.from(Array.from({ length: 128 }, (_, i) => 128 + i));
function codeToChar(code) {
  if (code >= 32 && code < 127) return String.fromCharCode(code);
  // The few others the dialogue never prints; shown by their code.
  return code >= 128 ? `\\x${CP437_HIGH[code - 128].toString(16)}` : '?';
}

// The canvas as one character a pixel: '1' opaque white, '0' opaque black,
// '?' other.
async function canvasBits(page) {
  // The page's canvas is opaque (alpha: false): Chromium and Firefox read
  // every pixel of it back opaque, so a pixel that is not was put
  // transparent by the page, which a user sees as garbage. WebKit reads the
  // pixels the page never drew back transparent, so there only the colour
  // counts.
  const opaque = (page.engine || 'chromium') !== 'webkit';
  return page.evaluate((opaque) => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = new Uint8Array(canvas.width * canvas.height);
    for (let i = 0, p = 0; i < out.length; ++i, p += 4) {
      const r = data[p], g = data[p + 1], b = data[p + 2], a = data[p + 3];
      out[i] = opaque && a !== 255 ? 63 : r === 255 && g === 255 && b === 255 ? 49 : r === 0 && g === 0 && b === 0 ? 48 : 63;
    }
    return { width: canvas.width, height: canvas.height, bits: new TextDecoder().decode(out) };
  }, opaque);
}

// The 80 x 30 grid: rows (trailing blanks kept), cursor [row, column] of the
// inverted cell or null, and the cells that match no glyph.
async function readScreen(page) {
  const { width, height, bits } = await canvasBits(page);
  const table = glyphs();
  const lines = [];
  const inverse = [];
  const unknown = [];
  for (let row = 0; row < ROWS; ++row) {
    const line = [];
    for (let column = 0; column < COLUMNS; ++column) {
      const cell = [];
      if ((row + 1) * CELL_HEIGHT <= height && (column + 1) * CELL_WIDTH <= width) {
        for (let y = 0; y < CELL_HEIGHT; ++y) {
          const start = (row * CELL_HEIGHT + y) * width + column * CELL_WIDTH;
          const segment = bits.slice(start, start + CELL_WIDTH);
          if (segment.includes('?')) break;
          cell.push(parseInt(segment, 2));
        }
      }
      const key = cell.join(',');
      const inverted = cell.map((byte) => byte ^ 0xff).join(',');
      const allSet = cell.length === CELL_HEIGHT && cell.every((byte) => byte === 0xff);
      if (cell.length === CELL_HEIGHT && !allSet && table.has(key)) {
        line.push(codeToChar(table.get(key)));
      } else if (cell.length === CELL_HEIGHT && table.has(inverted)) {
        line.push(codeToChar(table.get(inverted)));
        inverse.push([row + 1, column + 1]);
      } else {
        line.push('?');
        unknown.push([row + 1, column + 1]);
      }
    }
    lines.push(line);
  }
  // The console inverts one cell, its cursor's. More than one inverted cell
  // is a fault of the picture (pixels the page never drew), so none of them
  // reads as a character and there is no cursor.
  const cursor = inverse.length === 1 ? inverse[0] : null;
  if (inverse.length > 1) {
    for (const [row, column] of inverse) lines[row - 1][column - 1] = '?';
    unknown.push(...inverse);
  }
  const rows = lines.map((line) => line.join(''));
  return {
    width, height, rows, cursor, unknown,
    row: (number) => rows[number - 1].replace(/ +$/, ''),
    text: () => rows.map((line, i) => String(i + 1).padStart(2) + '|' + line + '|').join('\n') +
      `\nsize ${width}x${height}, cursor ${JSON.stringify(cursor)}`,
  };
}

// Waits until the screen satisfies condition; fails with the last screen.
async function waitForScreen(page, condition, description, timeout = SCREEN_TIMEOUT_MS) {
  const end = Date.now() + timeout;
  let screen = null;
  for (;;) {
    screen = await readScreen(page);
    if (condition(screen)) return screen;
    if (Date.now() > end) break;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${description}; the screen showed:\n${screen.text()}`);
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${page.engine || 'chromium'}-${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// The clipboard's text: read in the page where the engine lets it, else
// from the X display the browser runs on.
async function clipboardText(page) {
  if (page.clipboardText) return page.clipboardText();
  return page.evaluate(() => navigator.clipboard.readText());
}

// The companion's bytes of one pass, as the device gets them.
function companionBytes(number, first, second) {
  const program = process.env.TARNVOX_SYSEX || path.join(ROOT, 'build-web', 'native', 'companion', 'tarnvox-sysex');
  return Array.from(execFileSync(program, ['--syx', '-', number, first, second]));
}

module.exports = {
  COLUMNS, ROWS, SCREEN_TIMEOUT_MS, ROOT, SITE, REMOTE_NAME, engines, eachEngine, serve, launch,
  openPage, startProblem, readScreen, waitForScreen, screenshot, clipboardText, companionBytes,
};
