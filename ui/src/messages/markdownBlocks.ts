// Splits a reply's Markdown into blocks that parse alone exactly as they do in the whole text, so
// that while a reply streams only its last, growing block is parsed again, and a long reply can
// be drawn a part at a time. The text is read line by line as the parser reads its block
// structure (block quotes and list items with their lazy lines, fenced and indented code, HTML
// blocks, paragraphs and what may interrupt them), and a block is cut only before a line that
// starts a new block at the top level after a blank line, at the line's first column, where no
// list goes on. Each block keeps the blank lines that follow it, so a finished block's text stays
// the same while the reply grows.
//
// Where that reading could differ from the parser's (lines the parser reads in its own way, a
// line end other than a line feed), the rest of the text is one block; a text that may hold a
// link reference or footnote definition, which changes how other blocks read, is not cut at all.
import { htmlBlockNames, htmlRawNames } from 'micromark-util-html-tag-name';

type Container = { kind: 'quote' } | { kind: 'item'; width: number; filled: boolean };
type Leaf = { kind: 'paragraph' } | { kind: 'code' } | { kind: 'fence'; char: number; length: number } | { kind: 'html'; end: RegExp | null };

// Containers one inside another that are read one by one; past this the reading only looks for
// the end of the top-level block.
const readDepth = 64;

const tab = 9;
const space = 32;

const isSpaceOrTab = (code: number) => code === space || code === tab;

// A line as the parser walks it: an offset and a column, tabs to the next multiple of four, and
// a tab partly taken by a container's indentation.
class Cursor {
  line = '';
  offset = 0;
  column = 0;
  partial = false;
  nextNonspace = 0;
  nextNonspaceColumn = 0;
  indent = 0;
  blank = false;

  reset(line: string) {
    this.line = line;
    this.offset = 0;
    this.column = 0;
    this.partial = false;
  }

  findNextNonspace() {
    let index = this.offset;
    let column = this.column;
    for (;;) {
      const code = this.line.charCodeAt(index);
      if (code === space) {
        index += 1;
        column += 1;
      } else if (code === tab) {
        index += 1;
        column += 4 - (column % 4);
      } else break;
    }
    this.blank = index >= this.line.length;
    this.nextNonspace = index;
    this.nextNonspaceColumn = column;
    this.indent = column - this.column;
  }

  get indented() {
    return this.indent >= 4;
  }

  advanceNextNonspace() {
    this.offset = this.nextNonspace;
    this.column = this.nextNonspaceColumn;
    this.partial = false;
  }

  // Takes `count` characters, or columns when `columns`, where a tab may be taken in part.
  advance(count: number, columns: boolean) {
    while (count > 0 && this.offset < this.line.length) {
      if (this.line.charCodeAt(this.offset) === tab) {
        const toTab = 4 - (this.column % 4);
        if (columns) {
          this.partial = toTab > count;
          const taken = Math.min(toTab, count);
          this.column += taken;
          this.offset += this.partial ? 0 : 1;
          count -= taken;
        } else {
          this.partial = false;
          this.column += toTab;
          this.offset += 1;
          count -= 1;
        }
      } else {
        this.partial = false;
        this.offset += 1;
        this.column += 1;
        count -= 1;
      }
    }
  }

  peek() {
    return this.offset < this.line.length ? this.line.charCodeAt(this.offset) : -1;
  }

  rest() {
    return this.line.slice(this.nextNonspace);
  }
}

const atxHeading = /^#{1,6}(?:[ \t]|$)/;
const fenceOpening = /^(?:`{3,}(?=[^`]*$)|~{3,})/;
const thematicBreak = /^(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const setextUnderline = /^(?:=+|-+)[ \t]*$/;
const listMarker = /^(?:[-+*]|(\d{1,9})[.)])/;
const rawEnd = /<\/(?:script|pre|style|textarea)>/i;
const htmlStarts: [RegExp, RegExp][] = [
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<!\[CDATA\[/, /\]\]>/],
  [/^<![A-Za-z]/, />/],
];
const tagName = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/;
const asciiAlpha = (code: number) => (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
const asciiDigit = (code: number) => code >= 48 && code <= 57;

// Whether the line from `at` is a complete opening or closing tag followed only by white space,
// read as the parser reads it (an unquoted attribute value ends at a slash).
function completeTag(line: string, at: number, closing: boolean): boolean {
  const code = (index: number) => (index < line.length ? line.charCodeAt(index) : -1);
  let index = at;
  const end = () => {
    if (code(index) !== 62) return false;
    for (index += 1; isSpaceOrTab(code(index)); index += 1);
    return index >= line.length;
  };
  if (closing) {
    while (isSpaceOrTab(code(index))) index += 1;
    return end();
  }
  for (;;) {
    // Before an attribute name.
    const c = code(index);
    if (c === 47) {
      index += 1;
      return end();
    }
    if (c === 58 || c === 95 || asciiAlpha(c)) {
      for (index += 1; ; index += 1) {
        const n = code(index);
        if (!(n === 45 || n === 46 || n === 58 || n === 95 || asciiAlpha(n) || asciiDigit(n))) break;
      }
      // After the name: a value, or the next name.
      while (isSpaceOrTab(code(index))) index += 1;
      if (code(index) !== 61) continue;
      index += 1;
      while (isSpaceOrTab(code(index))) index += 1;
      const v = code(index);
      if (v === -1 || v === 60 || v === 61 || v === 62 || v === 96) return false;
      if (v === 34 || v === 39) {
        const close = line.indexOf(String.fromCharCode(v), index + 1);
        if (close < 0) return false;
        index = close + 1;
        const after = code(index);
        if (!(after === 47 || after === 62 || isSpaceOrTab(after))) return false;
        continue;
      }
      for (; ; index += 1) {
        const n = code(index);
        if (n === -1 || n === 34 || n === 39 || n === 47 || n === 60 || n === 61 || n === 62 || n === 96 || isSpaceOrTab(n)) break;
      }
      while (isSpaceOrTab(code(index))) index += 1;
      continue;
    }
    if (isSpaceOrTab(c)) {
      index += 1;
      continue;
    }
    return end();
  }
}

// The HTML block the rest of a line starts: what ends it (null: a blank line), and whether it is
// the kind that may not interrupt a paragraph.
function htmlStart(rest: string): { end: RegExp | null; complete: boolean } | null {
  if (rest.charCodeAt(0) !== 60) return null;
  for (const [start, end] of htmlStarts) if (start.test(rest)) return { end, complete: false };
  const tag = tagName.exec(rest);
  if (!tag) return null;
  const closing = tag[1] === '/';
  const name = tag[2]!.toLowerCase();
  const after = rest.charCodeAt(tag[0].length);
  const ended = Number.isNaN(after) || isSpaceOrTab(after) || after === 62;
  if (!closing && htmlRawNames.includes(name) && ended) return { end: rawEnd, complete: false };
  if (htmlBlockNames.includes(name) && (ended || (after === 47 && rest.charCodeAt(tag[0].length + 1) === 62))) return { end: null, complete: false };
  if (!(ended || after === 47)) return null;
  return completeTag(rest, tag[0].length, closing) ? { end: null, complete: true } : null;
}

// Whether a line at the first column starts no block but a paragraph: its first character opens
// nothing, or is a marker that is not followed by what a list item, rule or fence needs.
function plainStart(line: string): boolean {
  const first = line.charCodeAt(0);
  if (Number.isNaN(first) || isSpaceOrTab(first)) return false;
  // # ` ~ < > = | and digits may open a block; so may * + - _ before white space or themselves.
  if (first === 35 || first === 96 || first === 126 || first === 60 || first === 62 || first === 61 || first === 124 || asciiDigit(first)) return false;
  if (first === 42 || first === 43 || first === 45 || first === 95) {
    const second = line.charCodeAt(1);
    return !(Number.isNaN(second) || isSpaceOrTab(second) || second === first);
  }
  return true;
}

function closingFence(rest: string, fence: { char: number; length: number }): boolean {
  let run = 0;
  while (rest.charCodeAt(run) === fence.char) run += 1;
  if (run < fence.length) return false;
  for (let index = run; index < rest.length; index += 1) if (!isSpaceOrTab(rest.charCodeAt(index))) return false;
  return true;
}

// What a reading found: where top-level blocks may be cut, how deeply containers nest, and
// whether the reading is sure of the text to its end.
export interface BlockReading {
  cuts: number[];
  depth: number;
  // Containers nested past the depth read: `depth` is one past that.
  deep: boolean;
  sure: boolean;
}

// The block structure the parser reads, line by line.
class Reader {
  readonly cursor = new Cursor();
  containers: Container[] = [];
  leaf: Leaf | null = null;
  // The top-level block is a list, which a list item at the first column would go on.
  topList = false;
  depth = 0;
  // Containers nested past what is read; until a blank line closes them.
  deep = false;
  sure = true;

  // Whether the text may be cut before this line, the one after a blank line.
  mayCutBefore(line: string): boolean {
    if (!this.sure) return false;
    const first = line.charCodeAt(0);
    if (Number.isNaN(first) || isSpaceOrTab(first)) return false;
    // Code or HTML open at any depth: at the top level it goes on; in a container it would end
    // with the text, and takes the blank lines before it otherwise. After indented code the
    // parser reads the next line in its own way.
    if (this.leaf !== null && this.leaf.kind !== 'paragraph') return false;
    if (!(this.topList || this.deep) || !(first === 42 || first === 43 || first === 45 || asciiDigit(first))) return true;
    const marker = listMarker.exec(line);
    return !(marker !== null && (line.length === marker[0].length || isSpaceOrTab(line.charCodeAt(marker[0].length))));
  }

  // A blank line: with nothing open but a paragraph, it only closes that.
  readBlank(text: string, start: number, end: number) {
    if (this.containers.length === 0 && this.leaf?.kind !== 'fence' && this.leaf?.kind !== 'html' && this.leaf?.kind !== 'code') this.leaf = null;
    else if (!this.deep) this.read(text.slice(start, text.charCodeAt(end - 1) === 13 ? end - 1 : end));
  }

  // Reads the line; a new top-level block starting before it has been decided by the caller.
  read(line: string) {
    if (this.deep) {
      this.readDeep(line);
      return;
    }
    // Text at the top level that starts no block: a paragraph, begun or gone on.
    if (this.containers.length === 0 && this.leaf?.kind !== 'fence' && this.leaf?.kind !== 'html' && plainStart(line)) {
      if (this.leaf?.kind !== 'paragraph') {
        this.leaf = { kind: 'paragraph' };
        this.topList = false;
      }
      return;
    }
    const c = this.cursor;
    c.reset(line);
    let matched = 0;
    for (; matched < this.containers.length; matched += 1) {
      const container = this.containers[matched]!;
      c.findNextNonspace();
      if (container.kind === 'quote') {
        if (c.indented || c.blank || line.charCodeAt(c.nextNonspace) !== 62) break;
        c.advanceNextNonspace();
        c.advance(1, false);
        if (isSpaceOrTab(c.peek())) c.advance(1, true);
      } else if (c.blank) {
        if (!container.filled) break;
        c.advanceNextNonspace();
      } else if (c.indent >= container.width) c.advance(container.width, true);
      else break;
    }
    const allMatched = matched === this.containers.length;
    c.findNextNonspace();
    const leaf = this.leaf;
    if (allMatched && leaf) {
      if (leaf.kind === 'fence') {
        if (!c.indented && closingFence(c.rest(), leaf)) this.leaf = null;
        return;
      }
      if (leaf.kind === 'html') {
        if (leaf.end === null ? c.blank : leaf.end.test(line.slice(c.offset))) this.leaf = null;
        return;
      }
    }
    // After indented code the parser reads the next line as one that would interrupt it, even in
    // the containers the line opens.
    let afterCode = false;
    if (allMatched && leaf?.kind === 'code') {
      if (c.blank || c.indented) return;
      this.leaf = null;
      afterCode = true;
    }
    if (c.blank) {
      this.close(matched);
      return;
    }
    this.starts(line, matched, allMatched, afterCode);
  }

  // Closes the containers past `level` and the open leaf.
  close(level: number) {
    if (this.containers.length > level) this.containers.length = level;
    this.leaf = null;
  }

  // A block is added at the current level: every container around it has content.
  added(level: number, topItem: boolean) {
    for (let index = 0; index < level; index += 1) {
      const container = this.containers[index]!;
      if (container.kind === 'item') container.filled = true;
    }
    if (level === 0) this.topList = topItem;
  }

  open(container: Container, level: number) {
    this.close(level);
    this.containers.push(container);
    this.depth = Math.max(this.depth, this.containers.length);
    if (this.containers.length > readDepth) this.deep = true;
  }

  starts(line: string, matched: number, allMatched: boolean, afterCode: boolean) {
    const c = this.cursor;
    // The last line's leaf: a paragraph that this line may go on, lazily when containers did not
    // match, and that only some blocks may interrupt.
    let paragraph = this.leaf?.kind === 'paragraph';
    let interrupting = allMatched && paragraph;
    let level = matched;
    let opened = false;
    for (;;) {
      c.findNextNonspace();
      if (c.indented) {
        if (paragraph) break;
        // The parser does not start indented code on a line that continues no container.
        if (!allMatched && !opened) this.sure = false;
        this.close(level);
        this.leaf = { kind: 'code' };
        this.added(level, false);
        return;
      }
      const rest = c.rest();
      const first = rest.charCodeAt(0);
      if (first === 62) {
        this.open({ kind: 'quote' }, level);
        this.added(level, false);
        level += 1;
        if (this.deep) return;
        c.advanceNextNonspace();
        c.advance(1, false);
        if (isSpaceOrTab(c.peek())) c.advance(1, true);
        opened = true;
        paragraph = interrupting = false;
        continue;
      }
      if (atxHeading.test(rest)) {
        this.close(level);
        this.added(level, false);
        return;
      }
      const fence = fenceOpening.exec(rest);
      if (fence) {
        this.close(level);
        this.leaf = { kind: 'fence', char: first, length: fence[0].length };
        this.added(level, false);
        return;
      }
      const html = htmlStart(rest);
      if (html && !(html.complete && (interrupting || afterCode))) {
        // Whether such a tag interrupts a lazy paragraph, the parser and the rules differ.
        if (html.complete && paragraph) this.sure = false;
        this.close(level);
        this.leaf = html.end !== null && html.end.test(line.slice(c.nextNonspace)) ? null : { kind: 'html', end: html.end };
        this.added(level, false);
        return;
      }
      if (interrupting && setextUnderline.test(rest)) {
        this.leaf = null;
        return;
      }
      if (thematicBreak.test(rest)) {
        this.close(level);
        this.added(level, false);
        return;
      }
      const item = this.listItem(rest, interrupting || afterCode, paragraph && !allMatched && !opened);
      if (item) {
        this.open(item, level);
        this.added(level, true);
        level += 1;
        if (this.deep) return;
        opened = true;
        paragraph = interrupting = false;
        if (!item.filled) return;
        continue;
      }
      break;
    }
    if (paragraph && !opened && !allMatched) return;
    if (paragraph && allMatched) return;
    this.close(level);
    this.leaf = { kind: 'paragraph' };
    this.added(level, false);
  }

  // A list item starting at the cursor, with the column its content starts at, the cursor moved
  // to that content.
  listItem(rest: string, interrupting: boolean, lazy: boolean): (Container & { kind: 'item' }) | null {
    const c = this.cursor;
    const marker = listMarker.exec(rest);
    if (!marker) return null;
    const after = rest.charCodeAt(marker[0].length);
    if (!(Number.isNaN(after) || isSpaceOrTab(after))) return null;
    const empty = !/[^ \t]/.test(rest.slice(marker[0].length));
    const mayInterrupt = !empty && (marker[1] === undefined || Number(marker[1]) === 1);
    if (interrupting && !mayInterrupt) return null;
    // On a lazy line, the parser holds such an item to the rules of interrupting; the rules do not.
    if (lazy && !mayInterrupt) this.sure = false;
    const markerIndent = c.indent;
    c.advanceNextNonspace();
    c.advance(marker[0].length, false);
    const startColumn = c.column;
    const startOffset = c.offset;
    const startPartial = c.partial;
    do c.advance(1, true);
    while (c.column - startColumn < 5 && isSpaceOrTab(c.peek()));
    const blankItem = c.peek() === -1;
    const spaces = c.column - startColumn;
    let padding: number;
    if (spaces >= 5 || spaces < 1 || blankItem) {
      padding = marker[0].length + 1;
      c.column = startColumn;
      c.offset = startOffset;
      c.partial = startPartial;
      if (isSpaceOrTab(c.peek())) c.advance(1, true);
    } else padding = marker[0].length + spaces;
    return { kind: 'item', width: markerIndent + padding, filled: !blankItem };
  }

  // Past the depth read: containers stay open until a blank line and a line at the first column
  // close them; meanwhile a line that could open code or HTML at the top level leaves the reading
  // unsure.
  readDeep(line: string) {
    const c = this.cursor;
    c.reset(line);
    c.findNextNonspace();
    if (c.blank) return;
    const rest = c.rest();
    if (!c.indented && (rest.charCodeAt(0) === 60 || fenceOpening.test(rest))) this.sure = false;
  }

  // A new top-level block starts: what was open is closed.
  restart() {
    this.containers.length = 0;
    this.leaf = null;
    this.topList = false;
    this.deep = false;
  }
}

// Definitions of link references or footnotes, which other blocks may use: a line whose content
// (past quote marks, list markers and white space) starts with "[", with "]:" after it.
const definitionStart = /^(?:[ \t>]|(?:[-+*]|\d{1,9}[.)])(?=[ \t]))*\[/gm;

export function mayDefine(text: string): boolean {
  const last = text.lastIndexOf(']:');
  if (last < 0) return false;
  definitionStart.lastIndex = 0;
  const found = definitionStart.exec(text);
  return found !== null && found.index < last;
}

// A carriage return alone ends a line for the parser.
const loneReturn = /\r(?!\n)/;

// Reads the text's block structure from its start.
export function readBlocks(text: string, cuts = true): BlockReading {
  const reader = new Reader();
  const found: number[] = [];
  const sure = !loneReturn.test(text);
  let afterBlank = false;
  let started = false;
  for (let at = 0; at < text.length;) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    let first = at;
    while (first < end && isSpaceOrTab(text.charCodeAt(first))) first += 1;
    const blank = first === end || (first === end - 1 && text.charCodeAt(first) === 13);
    if (blank) reader.readBlank(text, at, end);
    else {
      const line = text.charCodeAt(end - 1) === 13 ? text.slice(at, end - 1) : text.slice(at, end);
      if (started && afterBlank && sure && cuts && reader.mayCutBefore(line)) {
        found.push(at);
        reader.restart();
      } else if (afterBlank && reader.deep && first === at && !listMarker.test(line)) {
        // Past the depth read, a line at the first column after a blank line closes every
        // container but a list that it goes on.
        reader.restart();
      }
      reader.read(line);
      started = true;
    }
    afterBlank = blank;
    at = end + 1;
  }
  return { cuts: found, depth: reader.depth, deep: reader.depth > readDepth, sure: sure && reader.sure };
}

// The last text cut without a bound: while a reply streams, the next text goes on from it, and
// only its last block and what follows are read again.
let lastCut: { text: string; blocks: string[] } | null = null;

function cutsAfter(text: string, from: number): string[] {
  const tail = text.slice(from);
  const blocks: string[] = [];
  let start = 0;
  for (const cut of readBlocks(tail).cuts) {
    blocks.push(tail.slice(start, cut));
    start = cut;
  }
  blocks.push(tail.slice(start));
  return blocks;
}

// The blocks of a text that goes on from the last text cut: a block starts where nothing before
// it is open, so the text from there reads the same alone. Whether a block starts before a line
// depends on the line, so the first line of the block read again must be the same whole line.
function resumed(text: string): string[] | null {
  const last = lastCut;
  if (last === null || text.length < last.text.length) return null;
  let start = last.text.length;
  for (let index = last.blocks.length - 1; index > 0 && index >= last.blocks.length - 2; index -= 1) {
    start -= last.blocks[index]!.length;
    const lineEnd = last.text.indexOf('\n', start);
    if (lineEnd >= 0 && text.startsWith(last.text.substring(0, lineEnd + 1))) return [...last.blocks.slice(0, index), ...cutsAfter(text, start)];
  }
  return null;
}

// At most `most` blocks: the last one holds all the text after the others.
export function markdownBlocks(text: string, most = Infinity): string[] {
  if (most <= 1 || mayDefine(text)) return [text];
  if (most === Infinity) {
    const blocks = resumed(text) ?? cutsAfter(text, 0);
    lastCut = { text, blocks };
    return blocks;
  }
  const { cuts } = readBlocks(text);
  const blocks: string[] = [];
  let start = 0;
  for (const cut of cuts) {
    if (blocks.length + 1 >= most) break;
    blocks.push(text.slice(start, cut));
    start = cut;
  }
  blocks.push(text.slice(start));
  return blocks;
}
