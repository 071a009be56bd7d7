// The console's keyboard on the page. A text area, transparent over the
// canvas, holds the focus: it takes the keys of a hardware keyboard, the
// text of dead keys and input methods (composition), and on a phone or
// tablet it is what brings up the on-screen keyboard. Every key goes to the
// console as one key code (platform/web/web_keys.cpp names it) and leaves
// the text area as it was; the keys the console has no use for stay the
// browser's. Keys typed before the console takes keys wait, in order.
'use strict';
// eslint-disable-next-line no-unused-vars
function tarnvoxKeys(area, console_) {
  // console_: ready() (the console takes keys), ended() (no longer),
  // down(key, code, flags) -> key code or 0, up(code, flags), locks(flags),
  // typed(text) (what a key typed, for the reader), leave() (F6).
  const FLAG_CTRL = 1;
  const held = new Map();  // KeyboardEvent.code -> the key code its key-down reported
  const altGraphKeys = new Set();  // codes of held keys whose key is "AltGraph"
  const waiting = [];  // what came before the console took keys
  let lockFlags = 0;
  const onMac = /^Mac/.test(navigator.platform || '');

  function flagsOf(event) {
    lockFlags =
      (event.getModifierState('CapsLock') ? 2 : 0) |
      (event.getModifierState('NumLock') ? 4 : 0) |
      (event.getModifierState('ScrollLock') ? 8 : 0);
    return (event.ctrlKey ? FLAG_CTRL : 0) | lockFlags;
  }

  // One character, not a key name ("a", "@", "ß"; not "Enter", "F5").
  function isCharacter(key) {
    return Array.from(key).length === 1 && key >= ' ' && key !== '\x7f';
  }
  // A text of several characters (some layouts' keys); key names are ASCII words.
  function isText(key) {
    return Array.from(key).length > 1 && !/^[A-Z][A-Za-z0-9]*$/.test(key);
  }

  function letterOf(event) {
    if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
    return /^Key[A-Z]$/.test(event.code) ? event.code.slice(3).toLowerCase() : '';
  }

  // Keys the console has no use for, which the browser keeps: the F-keys,
  // zoom, the browser's Ctrl chords and its tools, Alt chords (history, the
  // address bar, menus) and every chord with Meta. Ctrl+N, Ctrl+T, Ctrl+W,
  // Ctrl+Tab, Ctrl+Page Up/Down and Ctrl+F4 are listed too: the browser takes
  // them whatever the page does, so the console must not see them pressed.
  const BROWSER_CTRL_LETTERS = 'deflknopqrstuwj';
  const BROWSER_CTRL_SHIFT_LETTERS = 'ijckm';
  function isBrowserKey(event, altGraph) {
    const key = event.key;
    if (/^F([1-9]|1[0-9]|2[0-4])$/.test(key)) return true;
    if (event.metaKey) return true;
    if (altGraph) return false;
    const letter = letterOf(event);
    if (event.ctrlKey && !event.altKey) {
      if (['+', '=', '-', '_', '0'].includes(key) || /^Numpad(Add|Subtract|0)$/.test(event.code)) return true;
      if (['Tab', 'PageUp', 'PageDown'].includes(key)) return true;
      if (event.shiftKey) return BROWSER_CTRL_SHIFT_LETTERS.includes(letter) && letter !== '';
      return letter !== '' && BROWSER_CTRL_LETTERS.includes(letter);
    }
    if (event.altKey && !event.ctrlKey) return !['Alt', 'Shift', 'Enter', 'Control'].includes(key);
    return false;
  }

  function whenReady(step) {
    if (console_.ready()) step();
    else waiting.push(step);
  }

  // The console's Ctrl and Alt keys let go, for a character typed with
  // AltGr (which Windows reports as Ctrl+Alt) or with Option on a Mac.
  function releaseCtrlAndAlt(flags) {
    for (const code of ['ControlLeft', 'ControlRight', 'AltLeft', 'AltRight']) {
      const pressed = held.get(code);
      if (pressed === undefined) continue;
      held.set(code, 0);
      if (pressed) console_.up(pressed, flags);
    }
  }

  // A modifier that the event says is up was released where the page could
  // not see it (a browser chord, a menu that had the keyboard).
  function letGoOfReleased(modifiers, flags) {
    for (const [code, pressed] of held) {
      const side = code.replace(/(Left|Right)$/, '');
      if (pressed && side in modifiers && !modifiers[side]) {
        held.delete(code);
        console_.up(pressed, flags);
      }
    }
  }

  function releaseAll() {
    const flags = lockFlags;
    for (const code of held.values()) if (code) console_.up(code, flags);
    held.clear();
    altGraphKeys.clear();
  }

  // A text, character by character, as key presses (line ends as Enter).
  function typeText(text) {
    const flags = lockFlags;
    for (const character of text.replace(/\r\n/g, '\n')) {
      const key = character === '\n' || character === '\r' ? 'Enter' : character === '\t' ? 'Tab' : character;
      const code = console_.down(key, '', flags);
      if (code) console_.up(code, flags);
      if (isCharacter(key)) console_.typed(key);
    }
  }

  function press(event, flags) {
    const before = held.get(event.code);
    const code = console_.down(event.key, event.code, flags);
    // A repeat reports the same code again and keeps it held; a key whose
    // code changed (Shift let go over it) lets go of the old one.
    if (before && before !== code) console_.up(before, flags);
    if (code !== 0) held.set(event.code, code);
    else held.delete(event.code);
    if (code !== 0 && isCharacter(event.key)) console_.typed(event.key);
  }

  function keyDown(event) {
    if (console_.ended()) return;
    // A composition's keys (a dead key's, an input method's, a phone
    // keyboard's) bring their text through the composition events below.
    if (!event.isComposing) deadKeyBefore = event.key === 'Dead';
    if (event.isComposing || event.keyCode === 229 || event.key === 'Process' || event.key === 'Dead') return;
    const flags = flagsOf(event);
    if (event.key === 'F6' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      console_.leave();
      return;
    }
    if (event.key === 'AltGraph') {
      altGraphKeys.add(event.code);
      whenReady(() => releaseCtrlAndAlt(flags));
      return;
    }
    const altGraph = altGraphKeys.size > 0 || event.getModifierState('AltGraph');
    const optionCharacter = onMac && event.altKey && !event.ctrlKey && isCharacter(event.key);
    if (!optionCharacter && isBrowserKey(event, altGraph)) return;
    event.preventDefault();
    if (event.key === 'CapsLock' || event.key === 'NumLock' || event.key === 'ScrollLock') {
      whenReady(() => console_.locks(flags));
      return;
    }
    if (isText(event.key)) {
      const text = event.key;
      whenReady(() => typeText(text));
      return;
    }
    const copy = { key: event.key, code: event.code };
    const modifiers = { Control: event.ctrlKey, Alt: event.altKey || altGraph, Shift: event.shiftKey };
    whenReady(() => {
      letGoOfReleased(modifiers, flags);
      if ((altGraph || optionCharacter) && isCharacter(copy.key)) releaseCtrlAndAlt(flags);
      press(copy, altGraph || optionCharacter ? flags & ~FLAG_CTRL : flags);
    });
  }

  function keyUp(event) {
    altGraphKeys.delete(event.code);
    if (console_.ended()) return;
    const flags = flagsOf(event);
    const where = event.code;
    if (held.get(where)) event.preventDefault();
    whenReady(() => {
      const code = held.get(where);
      held.delete(where);
      console_.up(code || 0, flags);
    });
  }

  area.addEventListener('keydown', keyDown);
  area.addEventListener('keyup', keyUp);
  // Until the console's first picture the text area need not have the focus
  // (focusing it lays the page out while the program loads): keys typed
  // meanwhile reach the document, and wait as the text area's do.
  document.addEventListener('keydown', (event) => {
    if (event.target === document.body && !console_.ready()) keyDown(event);
  });
  document.addEventListener('keyup', (event) => {
    if (event.target === document.body && !console_.ready()) keyUp(event);
  });

  // Whatever takes the keyboard away (another window, another tab, a
  // browser chord that switches tabs) takes the key-ups with it: every held
  // key is let go, as the desktop's window does when it loses the focus.
  const letGo = () => {
    if (!console_.ended()) whenReady(releaseAll);
  };
  area.addEventListener('blur', letGo);
  window.addEventListener('blur', letGo);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') letGo();
  });

  // The text area holds one blank, selected: a selection has no caret, so
  // the browser does not blink one (a task every half second while the
  // console waits), and Backspace on an on-screen keyboard has something
  // to delete, so that it is reported at all.
  const SETTLED = ' ';
  function settle() {
    if (area.value !== SETTLED) area.value = SETTLED;
    if (area.selectionStart !== 0 || area.selectionEnd !== SETTLED.length) area.setSelectionRange(0, SETTLED.length);
  }
  area.addEventListener('focus', settle);
  settle();

  // Text that comes without a key of its own: a composition's, an
  // on-screen keyboard's input, a paste. Nothing stays in the text area.
  //
  // A dead key's composition gives its character at its end. Any other
  // composition (a phone's keyboard composes whole words, an input method
  // its syllables) is typed as it grows, so that its echo follows the
  // fingers: what it changes is erased with Backspace and typed anew.
  let deadKeyBefore = false;
  let composed = '';  // what this composition has typed so far

  function typeComposition(text) {
    const had = Array.from(composed);
    const now = Array.from(text);
    let same = 0;
    while (same < had.length && same < now.length && had[same] === now[same]) ++same;
    for (let i = same; i < had.length; ++i) pressNamed('Backspace');
    typeText(now.slice(same).join(''));
    composed = text;
  }

  area.addEventListener('compositionstart', () => {
    whenReady(() => {
      composed = '';
    });
  });

  area.addEventListener('compositionupdate', (event) => {
    const text = event.data || '';
    if (!deadKeyBefore && !console_.ended()) whenReady(() => typeComposition(text));
  });

  area.addEventListener('compositionend', (event) => {
    const text = event.data || '';
    settle();
    const dead = deadKeyBefore;
    deadKeyBefore = false;
    if (console_.ended()) return;
    whenReady(() => {
      if (dead) typeText(text);
      else typeComposition(text);
      composed = '';
    });
  });

  area.addEventListener('beforeinput', (event) => {
    const kind = event.inputType || '';
    if (event.isComposing || kind === 'insertCompositionText') return;
    event.preventDefault();
    if (console_.ended()) return;
    if (kind === 'insertLineBreak' || kind === 'insertParagraph') {
      whenReady(() => typeText('\n'));
    } else if (kind.startsWith('delete') && kind.endsWith('Backward')) {
      whenReady(() => pressNamed('Backspace'));
    } else if (kind.startsWith('insert')) {
      const text = event.data != null ? event.data : event.dataTransfer ? event.dataTransfer.getData('text/plain') : '';
      if (text) whenReady(() => typeText(text));
    }
  });

  function pressNamed(key) {
    const code = console_.down(key, key, lockFlags);
    if (code) console_.up(code, lockFlags);
  }

  area.addEventListener('input', (event) => {
    if (!event.isComposing) settle();
  });

  // A button that types a key an on-screen keyboard lacks: pressed, it
  // leaves the focus (and the on-screen keyboard) with the text area.
  function addKeyButton(button, key) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (console_.ended()) return;
      whenReady(() => pressNamed(key));
      area.focus({ preventScroll: true });
    });
  }

  return {
    addKeyButton,
    // The console takes keys: what waited goes to it, in order.
    start() {
      while (waiting.length > 0 && console_.ready()) waiting.shift()();
    },
    stop() {
      held.clear();
      altGraphKeys.clear();
      waiting.length = 0;
    },
  };
}
