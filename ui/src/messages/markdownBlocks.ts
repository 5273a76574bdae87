// Splits a streaming reply's Markdown into blocks that parse the same alone as in the whole
// text, so that only the last, growing block is parsed again as text arrives. A block ends at a
// blank line followed by an unindented line, except inside a fenced code block or an HTML block
// that runs across blank lines, and except before a list item while a list is open (its items
// would turn loose). Each block keeps the blank lines that follow it, so a finished block's text
// stays the same while the reply grows. Where the text takes a shape whose parse a later line
// could still change (a fence or HTML block whose container is unclear, a link or footnote
// definition that any block may use), nothing more is cut.

type Open = { kind: 'fence'; marker: string; indent: number } | { kind: 'html'; end: RegExp; indent: number };

const blank = /^[ \t]*\r?$/;
const listMarker = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|\r?$)/;
// List markers before a line's content ("1. ```js" opens a fence inside the item).
const leadingMarkers = /^(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)+/;
const fenceOpening = /^(`{3,})[^`]*$|^(~{3,})/;
// A link reference or footnote definition: it changes links in blocks before it.
const definition = /^ {0,3}\[[^\]\n]+\]:/m;

// HTML blocks that a blank line does not end, with what ends them.
const htmlBlocks: [RegExp, RegExp][] = [
  [/^<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Za-z]/, />/],
  [/^<!\[CDATA\[/, /\]\]>/],
];

// The columns of white space a line starts with, tabs to the next multiple of four.
function indentOf(line: string): number {
  let column = 0;
  for (const char of line) {
    if (char === ' ') column += 1;
    else if (char === '\t') column += 4 - (column % 4);
    else break;
  }
  return column;
}

// What the line opens that only a later line closes, with the column its content starts at.
function opening(line: string): Open | null {
  const rest = line.trimStart();
  const markers = leadingMarkers.exec(rest)?.[0] ?? '';
  const content = rest.slice(markers.length).trimStart();
  const indent = indentOf(line.slice(0, line.length - content.length).replace(/[^ \t]/g, ' '));
  const fence = fenceOpening.exec(content);
  if (fence) return { kind: 'fence', marker: (fence[1] ?? fence[2])!, indent };
  for (const [start, end] of htmlBlocks) {
    const found = start.exec(content);
    if (found && !end.test(content.slice(found[0].length))) return { kind: 'html', end, indent };
  }
  return null;
}

type Step = 'open' | 'closed' | 'unclear';

// What a non-blank line does to what is open. A fence opened at column 0 is at the top level;
// one opened further in may sit in a list item, which a line left of the fence would end, and
// whose closing line may then stand anywhere from the item's column to three past it.
function step(open: Open, line: string): Step {
  const indent = indentOf(line);
  if (indent < open.indent) return 'unclear';
  if (open.kind === 'html') return open.end.test(line) ? 'closed' : 'open';
  const trimmed = line.trim();
  const closing = trimmed.length >= open.marker.length && [...trimmed].every((char) => char === open.marker[0]);
  if (!closing || indent > open.indent + 3) return 'open';
  return indent <= Math.max(open.indent, 3) ? 'closed' : 'unclear';
}

// At most `most` blocks: the last one holds all the text after the others.
export function markdownBlocks(text: string, most = Infinity): string[] {
  if (definition.test(text)) return [text];
  const blocks: string[] = [];
  let start = 0;
  // The block being read has a line that is not blank.
  let started = false;
  let open: Open | null = null;
  let listOpen = false;
  let afterBlank = false;
  for (let at = 0; at < text.length;) {
    const end = text.indexOf('\n', at);
    const next = end < 0 ? text.length : end + 1;
    const line = text.slice(at, end < 0 ? text.length : end);
    const lineStart = at;
    at = next;
    if (blank.test(line)) {
      afterBlank = true;
      continue;
    }
    if (open !== null) {
      const now = step(open, line);
      if (now === 'unclear') break;
      if (now === 'closed') open = null;
      afterBlank = false;
      continue;
    }
    const indent = indentOf(line);
    const item = indent <= 3 && listMarker.test(line.trimStart());
    if (started && afterBlank && indent === 0 && !(listOpen && item)) {
      if (blocks.length + 1 >= most) break;
      blocks.push(text.slice(start, lineStart));
      start = lineStart;
      listOpen = false;
    }
    if (item) listOpen = true;
    started = true;
    afterBlank = false;
    open = opening(line);
  }
  blocks.push(text.slice(start));
  return blocks;
}
