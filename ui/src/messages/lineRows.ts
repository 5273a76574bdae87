// The rows a long text is drawn in: one per line, and where lines wrap, a line that shows more
// than the row limit split into several rows, so that no row shows more than about that many
// characters. A cut never falls inside a character or before a combining mark and, for text whose
// hidden characters are shown by name, never inside a name: a run of one hidden character stays
// one name, counted by the length of its name.
import { hiddenToken, visiblePieces } from '../permissions/visibleText';

export interface LineRows {
  lines: string[];
  // For each row: its line and where in the line it starts and ends.
  line: Int32Array;
  start: Int32Array;
  end: Int32Array;
}

const combining = /^\p{M}$/u;

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

// The code point that ends at `index`.
function pointBefore(text: string, index: number): string {
  return index >= 2 && isLowSurrogate(text.charCodeAt(index - 1)) ? text.slice(index - 2, index) : text.slice(index - 1, index);
}

// The first place at or after `index` where `text` may be cut.
export function cutAt(text: string, index: number): number {
  let at = index;
  while (at > 0 && at < text.length) {
    if (isLowSurrogate(text.charCodeAt(at))) {
      at += 1;
      continue;
    }
    const next = String.fromCodePoint(text.codePointAt(at)!);
    if (!combining.test(next)) break;
    at += next.length;
  }
  return Math.min(at, text.length);
}

// The longest name a hidden character or run can have: "⟨U+E0041 ×1,000,000,000⟩".
const longestName = 25;

// Where to cut `text` so that no part shows more than about `limit` characters; at most `most` cuts.
export function cutsOf(text: string, limit: number, reveal: boolean, most = Infinity): number[] {
  const cuts: number[] = [];
  if (!reveal || text.length * longestName <= limit) {
    for (let at = 0; text.length - at > limit && cuts.length < most;) {
      at = cutAt(text, at + limit);
      if (at < text.length) cuts.push(at);
    }
    return cuts;
  }
  let shown = 0;
  let at = 0;
  for (const piece of visiblePieces(text)) {
    if (cuts.length >= most) break;
    if ('text' in piece) {
      let from = 0;
      while (shown + piece.text.length - from > limit && cuts.length < most) {
        const cut = cutAt(piece.text, from + Math.max(0, limit - shown));
        if (cut >= piece.text.length) break;
        if (at + cut > 0) cuts.push(at + cut);
        from = cut;
        shown = 0;
      }
      shown += piece.text.length - from;
      at += piece.text.length;
    } else {
      const size = hiddenToken(piece).length;
      if (shown > 0 && shown + size > limit) {
        cuts.push(at);
        shown = 0;
      }
      shown += size;
      at += piece.hidden.length * piece.count;
    }
  }
  return cuts;
}

// How far into `text` one must read for more than `limit` characters to show (or its end): read a
// window at a time, each ending after the whole of a run it ends in.
function showingEnd(text: string, limit: number): number {
  let at = 0;
  let shown = 0;
  while (at < text.length && shown <= limit) {
    let end = Math.min(text.length, at + limit);
    const [last] = end < text.length ? visiblePieces(pointBefore(text, end)) : [];
    if (last && 'hidden' in last) while (text.startsWith(last.hidden, end)) end += last.hidden.length;
    for (const piece of visiblePieces(text.slice(at, end))) shown += 'text' in piece ? piece.text.length : hiddenToken(piece).length;
    at = end;
  }
  return at;
}

// The beginning of `text` that shows about `limit` characters; `cut` tells whether anything was left off.
export function clipText(text: string, limit: number, reveal: boolean): { text: string; cut: boolean } {
  const end = reveal ? showingEnd(text, limit) : Math.min(text.length, limit);
  const [at = cutAt(text, end)] = cutsOf(text.slice(0, end), limit, reveal, 1);
  return at < text.length ? { text: text.slice(0, at), cut: true } : { text, cut: false };
}

// The rows of a text's lines (the text split at line feeds); `limit` Infinity keeps every line in
// one row.
export function lineRows(lines: string[], limit: number, reveal: boolean): LineRows {
  // Most lines are short enough for one row whatever they hold; the others, by their cuts.
  const cuts = new Map<number, number[]>();
  let count = lines.length;
  lines.forEach((line, index) => {
    if (line.length * longestName <= limit) return;
    const found = cutsOf(line, limit, reveal);
    if (found.length === 0) return;
    cuts.set(index, found);
    count += found.length;
  });
  const rows: LineRows = { lines, line: new Int32Array(count), start: new Int32Array(count), end: new Int32Array(count) };
  let row = 0;
  const put = (line: number, start: number, end: number) => {
    rows.line[row] = line;
    rows.start[row] = start;
    rows.end[row] = end;
    row += 1;
  };
  lines.forEach((line, index) => {
    let start = 0;
    for (const cut of cuts.get(index) ?? []) {
      put(index, start, cut);
      start = cut;
    }
    put(index, start, line.length);
  });
  return rows;
}
