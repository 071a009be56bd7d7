// The console's text for screen readers, beside the canvas: the rows of the
// page as a list of rows (read back from the pixels by the program,
// platform/web/web_reader.cpp), updated in the animation frame that puts
// the same rows on the canvas, and a polite live region that reads what is
// new: the rows that appeared and what was added to a row, at most 20 rows
// an update, without the echo of the keys just typed (the screen reader
// speaks those itself as they are typed).
'use strict';
// eslint-disable-next-line no-unused-vars
function tarnvoxReader(rowList, news) {
  // Code page 437, as the console's font draws it.
  const CODE_PAGE_437 =
    ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
    ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';
  const MOST_NEWS = 20;
  // The typed keys whose echo may still come: the program may be busy and
  // echo them frames later.
  const MOST_TYPED = 32;
  const rows = [];
  const items = [];
  let typed = '';

  function rowText(bytes) {
    let line = '';
    for (const byte of bytes) line += CODE_PAGE_437[byte];
    return line.replace(/ +$/, '');
  }

  // How far the rows moved up since the last update: the shift under which
  // most of the old rows that had text are found again.
  function scrolledBy(before, after) {
    let best = 0;
    let bestMatches = -1;
    for (let shift = 0; shift < before.length; ++shift) {
      let matches = 0;
      for (let row = 0; row + shift < before.length; ++row) {
        if (after[row] && after[row] === before[row + shift]) ++matches;
      }
      if (matches > bestMatches) {
        best = shift;
        bestMatches = matches;
      }
    }
    return best;
  }

  // What the reader should hear of the change: new rows whole, and of a row
  // that grew only what it gained, less the typed keys' echo.
  function newsOf(before, after) {
    const last = after.length - 1;
    const shift = scrolledBy(before.slice(0, last), after.slice(0, last));
    const found = [];
    for (let row = 0; row <= last; ++row) {
      const was = (row === last ? before[row] : before[row + shift]) || '';
      let part = after[row];
      if (part === was) continue;
      if (was && part.startsWith(was)) part = part.slice(was.length);
      // The echo comes in the order the keys were typed; a key that the
      // console refused or dropped has none, and is passed over. Blanks
      // are never read out.
      while (part) {
        const at = typed.indexOf(part[0]);
        if (at >= 0) typed = typed.slice(at + 1);
        else if (part[0] !== ' ') break;
        part = part.slice(1);
      }
      part = part.trim();
      if (part) found.push(part);
    }
    return found.slice(-MOST_NEWS);
  }

  function announce(lines) {
    for (const line of lines) {
      const item = document.createElement('div');
      item.textContent = line;
      news.appendChild(item);
    }
    while (news.childElementCount > MOST_NEWS) news.firstElementChild.remove();
  }

  return {
    // Rows first.. of the page (bytes: columns a row), the cursor's cell.
    update(bytes, columns, first, cursorRow) {
      const before = rows.slice();
      for (let at = 0, row = first; at < bytes.length; at += columns, ++row) {
        rows[row] = rowText(bytes.subarray(at, at + columns));
      }
      for (let row = 0; row < rows.length; ++row) {
        if (!items[row]) {
          items[row] = document.createElement('div');
          items[row].setAttribute('role', 'listitem');
          rowList.appendChild(items[row]);
        }
        if (items[row].textContent !== rows[row]) items[row].textContent = rows[row];
        if (row === cursorRow) items[row].setAttribute('aria-current', 'true');
        else items[row].removeAttribute('aria-current');
      }
      announce(newsOf(before, rows));
    },
    // The text of keys just typed, whose echo is left unsaid.
    typed(text) {
      typed = (typed + text).slice(-MOST_TYPED);
    },
    text() {
      return rows.join('\n');
    },
  };
}
