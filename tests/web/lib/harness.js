// Drives the naming page in Debian's Chromium for the browser tests: serves
// build-web/site/ from 127.0.0.1 with or without the isolation headers
// (platform/web/serve.py), opens the page in a fresh headless browser, reads
// the canvas back as the 80 x 30 text grid (decoded with the console's own
// font table, console/screen/font_8x16.cpp), types keys as trusted key
// events, and reads the clipboard.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const SITE = process.env.TARNVOX_WEB_SITE || path.join(ROOT, 'build-web', 'site');
const CHROMIUM = process.env.TARNVOX_CHROMIUM || '/usr/lib/chromium/chromium';
const ARTIFACTS = process.env.TARNVOX_WEB_ARTIFACTS || path.join(ROOT, 'build-web', 'test-artifacts');
const COLUMNS = 80;
const ROWS = 30;
const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
// Generous: a loaded 2-core machine runs several browsers at once.
const SCREEN_TIMEOUT_MS = 20000;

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

// Starts serve.py; resolves once it listens. plain: no headers at all.
async function serve({ plain }) {
  const port = await freePort();
  const args = [path.join(ROOT, 'platform', 'web', 'serve.py'), '--port', String(port), SITE];
  if (plain) args.splice(1, 0, '--plain');
  const child = spawn('python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', (code) => reject(new Error('serve.py ended with ' + code)));
  });
  return { url: `http://127.0.0.1:${port}/`, stop: () => child.kill() };
}

// --- The browser -------------------------------------------------------------

// Playwright gives each launch a fresh profile of its own.
async function launch() {
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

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

// Opens the page in a new context; resolves once the program's first picture
// is on the canvas. midi: 'output', 'none' or 'refused' replaces Web MIDI;
// failClipboard makes every clipboard write fail; initScript runs in the page
// before its own scripts; viewport { width, height } and touch (a phone's
// touch screen) shape the window.
async function openPage(browser, url, { midi, failClipboard, deviceScaleFactor, initScript, viewport, touch } = {}) {
  const context = await browser.newContext({
    deviceScaleFactor: deviceScaleFactor || 1, ...(viewport ? { viewport } : {}),
    ...(touch ? { isMobile: true, hasTouch: true } : {}),
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url.replace(/\/$/, '') });
  if (midi) await context.addInitScript(fakeMidi, midi);
  if (failClipboard) await context.addInitScript(failingClipboard);
  if (initScript) await context.addInitScript(initScript);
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

// The canvas as one character a pixel: '1' white, '0' black, '?' other.
async function canvasBits(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = new Uint8Array(canvas.width * canvas.height);
    for (let i = 0, p = 0; i < out.length; ++i, p += 4) {
      const r = data[p], g = data[p + 1], b = data[p + 2];
      out[i] = r === 255 && g === 255 && b === 255 ? 49 : r === 0 && g === 0 && b === 0 ? 48 : 63;
    }
    return { width: canvas.width, height: canvas.height, bits: new TextDecoder().decode(out) };
  });
}

// The 80 x 30 grid: rows (trailing blanks kept), cursor [row, column] of the
// inverted cell or null, and the cells that match no glyph.
async function readScreen(page) {
  const { width, height, bits } = await canvasBits(page);
  const table = glyphs();
  const rows = [];
  let cursor = null;
  const unknown = [];
  for (let row = 0; row < ROWS; ++row) {
    let line = '';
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
        line += codeToChar(table.get(key));
      } else if (cell.length === CELL_HEIGHT && table.has(inverted)) {
        line += codeToChar(table.get(inverted));
        cursor = [row + 1, column + 1];
      } else {
        line += '?';
        unknown.push([row + 1, column + 1]);
      }
    }
    rows.push(line);
  }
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
    await page.waitForTimeout(50);
  }
  throw new Error(`timed out waiting for ${description}; the screen showed:\n${screen.text()}`);
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

async function clipboardText(page) {
  return page.evaluate(() => navigator.clipboard.readText());
}

// The companion's bytes of one pass, as the device gets them.
function companionBytes(number, first, second) {
  const program = process.env.TARNVOX_SYSEX || path.join(ROOT, 'build-web', 'native', 'companion', 'tarnvox-sysex');
  return Array.from(execFileSync(program, ['--syx', '-', number, first, second]));
}

module.exports = {
  COLUMNS, ROWS, SCREEN_TIMEOUT_MS, serve, launch, openPage, readScreen, waitForScreen,
  screenshot, clipboardText, companionBytes,
};
