// How much Markdown a block may hold and still be drawn as Markdown, and where it is parsed. The
// parser and every stage after it recurse once per level of nesting, and its inline pass grows
// faster than the text on runs of delimiters, so a block nested too deep is shown as plain text
// without being parsed, a small block is parsed on the page thread, and any other block off it;
// a text of very many blocks drawn whole (outside the message list, which draws a long reply a
// part at a time) draws only so many of them, and a block with a very long word is marked to be
// shaped the cheap way.
import type { Nodes, Root } from 'mdast';
import { readBlocks } from './markdownBlocks';

// Block quotes, list items and footnote definitions one inside another.
export const maxNesting = 32;
// The levels and the nodes of a parsed block that is drawn; one beyond either shows it as text.
export const maxTreeDepth = 128;
export const maxTreeNodes = 40_000;
// A block parsed on the page thread: at most this long and with at most this many inline marks,
// not counting a fenced code block it starts with (its lines are not parsed inline), and at most
// `pageCode` long in all.
export const pageLength = 16 * 1024;
export const pageMarks = 512;
export const pageCode = 128 * 1024;

// Blocks of one text drawn whole as Markdown: at most this many, and none starting after this much
// text drawn as Markdown before it (blocks shown plain do not count); the text after them is plain.
export const maxBlocks = 1000;
export const maxDrawnLength = 256 * 1024;

// In the message list, which draws a long reply a part at a time, a reply's blocks are drawn as
// Markdown up to bounds far past an ordinary reply's (one of 160 KB holds about 1,300 blocks): at
// most this many, and none starting after this much text before it. The text after them is plain,
// so that a flood of tiny blocks does not fill the page with elements that every layout walks.
export const maxListBlocks = 10_000;
export const maxListLength = 1024 * 1024;

// Text shown plain is drawn in pieces of about this length, cut after a line's end where one is
// near, so that while it grows only its last piece is laid out again.
export const plainPiece = 16 * 1024;
const plainSlack = 4 * 1024;

// A word this long is broken into lines without kerning or ligatures: with them, the browser
// shapes the rest of the word again for every line, which grows with the square of its length.
export const longWord = 512;

export type Route = 'plain' | 'page' | 'worker';

const tab = 9;
const space = 32;
const quote = 62; // >

// A list marker or footnote label at the sticky position: "-", "+", "*", "1." or "1)" before
// white space or the line's end, or "[^label]:".
const marker = /(?:[-+*]|\d{1,9}[.)])(?=[ \t\r\n]|$)|\[\^[^\]\s]+\]:/y;

// The deepest nesting of block quotes, list items and footnote definitions in the text, or, past
// `limit`, a number above it. It is read from the block structure, so markers in code, in HTML
// and in thematic breaks do not count; where that reading is unsure, or the text may hold
// footnote definitions (which it does not read), the nesting of every line is counted roughly.
export function containerDepth(text: string, limit = Infinity): number {
  if (!text.includes('[^')) {
    const reading = readBlocks(text, false);
    // Past the depth it reads, the reading only knows the nesting is deeper.
    if (reading.sure && (!reading.deep || limit < reading.depth)) return Math.min(reading.depth, limit + 1);
  }
  return roughDepth(text, limit);
}

// The deepest nesting of containers any line could open, never less than the real one: each line
// continues at most as many of the containers before it as its leading quote marks and indents
// can carry (a list item needs at least two columns), then opens one per marker after those.
export function roughDepth(text: string, limit = Infinity): number {
  let depth = 0;
  const carries: number[] = [];
  const opens: number[] = [];
  for (let at = 0; at < text.length && depth <= limit;) {
    carries.length = 0;
    opens.length = 0;
    let opened = 0;
    // Carrying ends at the first list marker: what follows it opens.
    let markers = -1;
    for (;;) {
      const code = text.charCodeAt(at);
      if (code === space || code === tab) {
        let columns = 0;
        for (; text.charCodeAt(at) === space || text.charCodeAt(at) === tab; at += 1) columns += text.charCodeAt(at) === tab ? 4 : 1;
        carries.push(columns >> 1);
        opens.push(0);
        continue;
      }
      if (code === quote) {
        carries.push(1);
        opens.push(1);
      } else {
        marker.lastIndex = at;
        if (!marker.test(text)) break;
        if (markers < 0) markers = carries.length;
        carries.push(0);
        opens.push(1);
      }
      at = code === quote ? at + 1 : marker.lastIndex;
      opened += 1;
      if (opened > limit) return opened;
    }
    // The best split between the containers carried on and those opened.
    const before = depth;
    const split = markers < 0 ? carries.length : markers;
    let carried = 0;
    for (let index = 0; ; index += 1) {
      depth = Math.max(depth, Math.min(before, carried) + opened);
      if (index === split) break;
      carried += carries[index]!;
      opened -= opens[index]!;
    }
    const end = text.indexOf('\n', at);
    at = end < 0 ? text.length : end + 1;
  }
  return depth;
}

// Characters the inline pass pairs up or looks back over: emphasis, strike-through, brackets of
// links and images, code spans and table cells.
const marks = new Set([...'*_~[]()!`|'].map((char) => char.charCodeAt(0)));

export function inlineMarks(text: string, limit = Infinity): number {
  let count = 0;
  for (let at = 0; at < text.length && count <= limit; at += 1) if (marks.has(text.charCodeAt(at))) count += 1;
  return count;
}

export function hasLongWord(text: string): boolean {
  let run = 0;
  for (let at = 0; at < text.length; at += 1) {
    const code = text.charCodeAt(at);
    run = code === space || code === tab || code === 10 || code === 13 ? 0 : run + 1;
    if (run >= longWord) return true;
  }
  return false;
}

const fenceOpening = /^(?: {0,3})(`{3,}(?=[^`\n]*$)|~{3,})/;

// Where a fenced code block the text starts with ends (after its closing line, or at the text's
// end when it has none), or 0. A block starts at the top level, so only its closing line ends it.
export function leadingFenceEnd(text: string): number {
  let at = 0;
  for (;;) {
    const end = text.indexOf('\n', at);
    if (end < 0 || text.slice(at, end).trim() !== '') break;
    at = end + 1;
  }
  const firstEnd = text.indexOf('\n', at);
  const first = text.slice(at, firstEnd < 0 ? text.length : firstEnd).replace(/\r$/, '');
  const fence = fenceOpening.exec(first)?.[1];
  if (!fence || firstEnd < 0) return 0;
  const closing = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}[ \\t]*\\r?$`);
  for (at = firstEnd + 1; at < text.length;) {
    const end = text.indexOf('\n', at);
    const next = end < 0 ? text.length : end + 1;
    if (closing.test(text.slice(at, end < 0 ? text.length : end))) return next;
    at = next;
  }
  return text.length;
}

export function routeOf(text: string): Route {
  if (containerDepth(text, maxNesting) > maxNesting) return 'plain';
  if (text.length > pageCode) return 'worker';
  const inline = text.slice(leadingFenceEnd(text));
  if (inline.length <= pageLength && inlineMarks(inline, pageMarks) <= pageMarks) return 'page';
  return 'worker';
}

interface Bounded {
  drawn: readonly string[];
  rest: string;
}

// The blocks up to `most` of them or until their weighed length reaches `longest`, and the text
// after them.
function cutBlocks(blocks: readonly string[], most: number, longest: number, weight: (block: string) => number): Bounded {
  let length = 0;
  let count = 0;
  for (; count < blocks.length && count < most && length < longest; count += 1) length += weight(blocks[count]!);
  return count === blocks.length ? { drawn: blocks, rest: '' } : { drawn: blocks.slice(0, count), rest: blocks.slice(count).join('') };
}

// Blocks shown plain do not count towards the length.
export function boundBlocks(blocks: readonly string[]): Bounded {
  return cutBlocks(blocks, maxBlocks, maxDrawnLength, (block) => (routeOf(block) === 'plain' ? 0 : block.length));
}

export function listBlocks(blocks: readonly string[]): Bounded {
  return cutBlocks(blocks, maxListBlocks, maxListLength, (block) => block.length);
}

export function plainPieces(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > plainPiece) {
    const newline = text.indexOf('\n', start + plainPiece);
    const end = newline >= 0 && newline < start + plainPiece + plainSlack ? newline + 1 : start + plainPiece;
    pieces.push(text.slice(start, end));
    start = end;
  }
  pieces.push(text.slice(start));
  return pieces;
}

// Whether a parsed block is shallow and small enough to draw; walked without recursion.
export function treeFits(tree: Root): boolean {
  const stack: [Nodes, number][] = [[tree, 0]];
  let nodes = 0;
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    nodes += 1;
    if (depth > maxTreeDepth || nodes > maxTreeNodes) return false;
    if ('children' in node) for (const child of node.children) stack.push([child, depth + 1]);
  }
  return true;
}
