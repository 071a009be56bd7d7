// The naming dialogue's steps on the page, with the screen each should
// leave: the same transcript model and the same texts as the desktop's
// end-to-end tests (tests/e2e/dialogue_steps.py, whose texts
// expectations.py reads), driving the page instead of the window.
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const assert = require('node:assert/strict');
const harness = require('./harness');

const TEXTS = JSON.parse(execFileSync('python3', [path.join(__dirname, 'expectations.py')], { encoding: 'utf8' }));
const SCROLL_ROWS = TEXTS.SCROLL_ROWS;
const COLUMNS = harness.COLUMNS;

function wrappedRows(line) {
  const rows = [];
  for (let start = 0; start < Math.max(line.length, 1); start += COLUMNS) rows.push(line.slice(start, start + COLUMNS));
  return rows;
}

// What the dialogue has printed, as lines (the line being typed last).
class Transcript {
  constructor() {
    this.lines = [];
    this.current = '';
    this.answerStart = 0;
  }
  prompt(text) {
    this.current += text;
    this.answerStart = this.current.length;
  }
  answer() { return this.current.slice(this.answerStart); }
  write(text) { this.current += text; }
  erase(count = 1) { this.current = this.current.slice(0, this.current.length - count); }
  endLine(text = '') {
    this.lines.push(this.current + text);
    this.current = '';
    this.answerStart = 0;
  }
  printLines(...texts) { for (const text of texts) this.endLine(text); }
  allRows() {
    return [this.lines.flatMap(wrappedRows), wrappedRows(this.current)];
  }
  // Rows 1 to 29 as the screen shows them, trailing blanks removed.
  rows() {
    const [finished, current] = this.allRows();
    const visible = finished.concat(current).slice(-SCROLL_ROWS).map((row) => row.replace(/ +$/, ''));
    while (visible.length < SCROLL_ROWS) visible.push('');
    return visible;
  }
  // The block cursor's cell right after the last byte typed.
  cursor() {
    const [finished, current] = this.allRows();
    const typed = this.current.length;
    let [rowInLine, column] = typed === 0 ? [0, 1] : [Math.floor((typed - 1) / COLUMNS), ((typed - 1) % COLUMNS) + 2];
    if (column > COLUMNS) column = COLUMNS;
    const firstRow = Math.min(finished.length + current.length, SCROLL_ROWS) - current.length + 1;
    return [firstRow + rowInLine, column];
  }
}

function differences(screen, rows, row30, cursor) {
  const found = [];
  rows.concat([row30]).forEach((wanted, i) => {
    if (screen.row(i + 1) !== wanted) found.push(`row ${i + 1}: shown ${JSON.stringify(screen.row(i + 1))}, expected ${JSON.stringify(wanted)}`);
  });
  if (JSON.stringify(screen.cursor) !== JSON.stringify(cursor)) {
    found.push(`cursor: shown ${JSON.stringify(screen.cursor)}, expected ${JSON.stringify(cursor)}`);
  }
  return found;
}

// One run of the page, with the transcript of what it should show.
class DialogueRun {
  constructor(page) {
    this.page = page;
    this.transcript = new Transcript();
  }

  async start() {
    this.transcript.printLines(...TEXTS.BANNER);
    this.transcript.prompt(TEXTS.PROGRAM_PROMPT);
    await this.expect('the banner and the program-number prompt');
    return this;
  }

  // Waits until the page shows the transcript's rows, row 30 and the cursor.
  async expect(description, { row30 = '', cursor = 'from transcript' } = {}) {
    const rows = this.transcript.rows();
    const wanted = cursor === 'from transcript' ? this.transcript.cursor() : cursor;
    let last = null;
    try {
      return await harness.waitForScreen(this.page, (screen) => {
        last = screen;
        return differences(screen, rows, row30, wanted).length === 0;
      }, description);
    } catch (failure) {
      const detail = last ? differences(last, rows, row30, wanted) : [];
      throw new Error(`${failure.message}\ndifferences:\n  ${detail.join('\n  ')}`);
    }
  }

  async type(text, description) {
    await this.page.keyboard.type(text);
    this.transcript.write(text);
    if (description) return this.expect(description);
    return null;
  }

  // Types keys of which only `accepted` stays on the line.
  async typeWithRefusals(text, accepted, description) {
    await this.page.keyboard.type(text);
    this.transcript.write(accepted);
    return this.expect(description);
  }

  async backspace(count, description) {
    for (let i = 0; i < count; ++i) await this.page.keyboard.press('Backspace');
    this.transcript.erase(Math.min(count, this.transcript.answer().length));
    return this.expect(description);
  }

  async enter(text = '') {
    if (text) {
      await this.page.keyboard.type(text);
      this.transcript.write(text);
    }
    await this.page.keyboard.press('Enter');
    const answer = this.transcript.answer();
    this.transcript.endLine();
    return answer;
  }

  async programNumber(typed = '') {
    typed = await this.enter(typed);
    this.transcript.printLines('', TEXTS.FIRST_LINE_REQUEST);
    this.transcript.prompt(TEXTS.LINE_PROMPT);
    return this.expect(`the first-line prompt after program number ${JSON.stringify(typed)}`);
  }

  async firstLine(typed = '') {
    typed = await this.enter(typed);
    if (typed.length > 8) {
      this.transcript.printLines('', TEXTS.FIRST_TOO_LONG, '', TEXTS.FIRST_LINE_REQUEST);
      this.transcript.prompt(TEXTS.LINE_PROMPT);
      return this.expect(`the first-line request again after ${JSON.stringify(typed)}`);
    }
    this.transcript.printLines('', TEXTS.SECOND_LINE_REQUEST);
    this.transcript.prompt(TEXTS.LINE_PROMPT);
    return this.expect(`the second-line prompt after ${JSON.stringify(typed)}`);
  }

  // extra: lines the page prints after the copy messages (a failed copy).
  async secondLine(typed, sysex, extra = []) {
    typed = await this.enter(typed);
    this.transcript.printLines('');
    if (typed.length > 8) {
      this.transcript.printLines('', TEXTS.SECOND_TOO_LONG, '', '', TEXTS.SECOND_LINE_REQUEST);
      this.transcript.prompt(TEXTS.LINE_PROMPT);
      return this.expect(`the second-line request again after ${JSON.stringify(typed)}`);
    }
    this.transcript.printLines('', '', TEXTS.RESULT_HEADING, sysex, '', '', ...TEXTS.COPIED_MESSAGES, ...extra, '', '');
    this.transcript.prompt(TEXTS.QUESTION);
    return this.expect(`the SYSEX text ${JSON.stringify(sysex)} and the question`);
  }

  async goAgain(answer = '') {
    answer = await this.enter(answer);
    this.transcript.printLines('');
    this.transcript.prompt(TEXTS.PROGRAM_PROMPT);
    return this.expect(`the program-number prompt after answer ${JSON.stringify(answer)}`);
  }

  async finish(answer) {
    answer = await this.enter(answer);
    this.transcript.printLines('', ...TEXTS.FAREWELL);
    return this.expect(`the farewell and the end prompt after answer ${JSON.stringify(answer)}`,
      { row30: TEXTS.END_PROMPT, cursor: null });
  }

  // A key at the end prompt: the page says the run has ended.
  async endWithKey(key = 'Space') {
    const ended = (timeout) => this.page.waitForFunction(
      () => document.getElementById('page-state').textContent !== '', null, { timeout });
    await this.page.keyboard.press(key);
    // The end prompt can be on the screen a moment before the program
    // discards the keys typed under it; a key that came in that moment is
    // dropped.
    try {
      await ended(5000);
    } catch {
      await this.page.keyboard.press(key);
      await ended(harness.SCREEN_TIMEOUT_MS);
    }
    assert.equal(await this.page.textContent('#page-state'), 'The run has ended.');
    assert.equal(await this.page.isVisible('#new-run'), true);
  }

  async wholePass(number, first, second, sysex, extra) {
    await this.programNumber(number);
    await this.firstLine(first);
    return this.secondLine(second, sysex, extra);
  }
}

module.exports = { TEXTS, Transcript, DialogueRun };
