// The bounds that decide how a block is drawn: the nesting scan never reads less than the parser
// builds, hostile shapes are shown plain or sent off the page thread, and ordinary text is parsed
// on the page thread as before.
import type { Nodes, Root } from 'mdast';
import { describe, expect, it } from 'vitest';
import { markdownReply } from '../../tests/page/chat-fixtures';
import { longReply } from '../../tests/page/long-reply';
import {
  boundBlocks,
  containerDepth,
  leadingFenceEnd,
  listBlocks,
  roughDepth,
  pageCode,
  plainPiece,
  plainPieces,
  hasLongWord,
  inlineMarks,
  longWord,
  maxBlocks,
  maxDrawnLength,
  maxListBlocks,
  maxListLength,
  maxNesting,
  maxTreeDepth,
  maxTreeNodes,
  pageLength,
  pageMarks,
  routeOf,
  treeFits,
} from './markdownBounds';
import { markdownBlocks } from './markdownBlocks';
import { parseBlock } from './markdownParse';

const containers = new Set(['blockquote', 'listItem', 'footnoteDefinition']);

// The deepest nesting of containers in the parsed text.
function parsedDepth(text: string): number {
  const tree = parseBlock(text);
  if (!tree) throw new Error('not parsed');
  let deepest = 0;
  const stack: [Nodes, number][] = [[tree, 0]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    const here = depth + (containers.has(node.type) ? 1 : 0);
    deepest = Math.max(deepest, here);
    if ('children' in node) for (const child of node.children) stack.push([child, here]);
  }
  return deepest;
}

const lines = (count: number, line: (level: number) => string) => Array.from({ length: count }, (_, level) => line(level)).join('\n');

// The same pseudo-random numbers on every run.
function numbers(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

describe('the nesting scan', () => {
  it.each([
    ['a paragraph', 'Just text.', 0],
    ['a quote', '> quoted', 1],
    ['quotes on one line', '>>> three', 3],
    ['spaced quotes, one more per line', '> a\n> > b\n> > > c', 3],
    ['a list indented further per line', '- a\n  - b\n    - c', 3],
    ['ordered items indented further per line', '1. a\n   1. b\n      1. c', 3],
    ['markers on one line', '- 1. > * x', 4],
    ['a footnote definition holding a list', '[^a]: - x', 2],
    ['an item after a lazy line', '> > a\nlazy\n> b', 2],
    ['tabs', '- a\n\t- b\n\t\t- c', 3],
  ])('reads %s as its real depth', (_name, text, depth) => {
    expect(containerDepth(text)).toBe(depth);
    expect(parsedDepth(text)).toBe(depth);
  });

  it.each([
    ['a fence holding quote and list markers', '```\n> > > not quoted\n- - 1. not a list\n```', 0],
    ['a fence in a list item holding markers', '1. a\n\n   ```\n   > > > x\n   - - - y\n   ```', 1],
    ['thematic breaks written with spaces', '- - -\n\n* * * *\n\n_ _ _', 0],
    ['a thematic break in a quote', '> - - -', 1],
    ['an HTML block holding markers', '<div>\n> > > x\n- - - y\n</div>', 0],
    ['indented code after a marker', '-     - code', 1],
    ['deep indentation in a code block', `1. a\n\n   \`\`\`\n${' '.repeat(120)}x\n   \`\`\``, 1],
  ])('reads markers that open no container as the parser does: %s', (_name, text, depth) => {
    expect(containerDepth(text)).toBe(depth);
    expect(parsedDepth(text)).toBe(depth);
  });

  it.each([
    ['footnote definitions, which it does not read', '[^a]: > x\n\n```\n> > >\n```'],
    ['a carriage return alone', '> a\r```\r> > > x\r```'],
  ])('counts every line roughly for %s, never less than the parser builds', (_name, text) => {
    expect(containerDepth(text)).toBe(roughDepth(text));
    expect(containerDepth(text)).toBeGreaterThanOrEqual(parsedDepth(text));
  });

  it('never reads less than the parser builds, over many mixed prefixes', () => {
    const random = numbers(11);
    const pieces = [
      '>',
      '> ',
      '- ',
      '* ',
      '+ ',
      '1. ',
      '2) ',
      '10. ',
      ' ',
      '  ',
      '   ',
      '    ',
      '\t',
      'word',
      'two words',
      '[^n]: ',
      '```',
      '~~~',
      '-',
      '\n',
      '\n',
      '\n\n',
    ];
    for (let round = 0; round < 300; round += 1) {
      const count = 4 + Math.floor(random() * 40);
      const text = Array.from({ length: count }, () => pieces[Math.floor(random() * pieces.length)]).join('');
      expect(containerDepth(text), JSON.stringify(text)).toBeGreaterThanOrEqual(parsedDepth(text));
    }
  }, 60_000);

  it('stops counting past its limit', () => {
    expect(containerDepth('>'.repeat(100_000), maxNesting)).toBe(maxNesting + 1);
  });
});

const deep = 5000;
const hostile: [string, 'plain' | 'worker', string][] = [
  ['quotes on one line', 'plain', '>'.repeat(deep)],
  ['spaced quotes on one line', 'plain', '> '.repeat(deep)],
  ['dashes on one line', 'plain', `${'- '.repeat(deep)}x`],
  ['stars on one line', 'plain', `${'* '.repeat(deep)}x`],
  ['numbers on one line', 'plain', '1. '.repeat(deep)],
  ['quotes in list items', 'plain', '- > '.repeat(deep)],
  ['footnote definitions in one another', 'plain', '[^a]: '.repeat(deep)],
  ['one more quote on every line', 'plain', lines(600, (level) => `${'>'.repeat(level + 1)} x`)],
  ['a dash indented further on every line', 'plain', lines(600, (level) => `${'  '.repeat(level)}- x`)],
  ['a number indented further on every line', 'plain', lines(400, (level) => `${'   '.repeat(level)}1. x`)],
  ['a tab more on every line', 'plain', lines(400, (level) => `${'\t'.repeat(level)}- x`)],
  ['tens of kilobytes of emphasis delimiters', 'worker', '*_'.repeat(24 * 1024)],
  ['a few hundred emphasis delimiters', 'worker', '*_'.repeat(300)],
  ['unclosed links', 'worker', '[a]('.repeat(12 * 1024)],
  ['unclosed images', 'worker', '![a'.repeat(16 * 1024)],
  ['closing brackets', 'worker', 'a]'.repeat(1024)],
  ['emphasis nested around words', 'worker', `${'**a _'.repeat(200)}x${'_ a**'.repeat(200)}`],
  ['a mebibyte of short emphasis', 'worker', '*a* '.repeat(256 * 1024)],
  ['a long paragraph without marks', 'worker', 'word '.repeat(8 * 1024)],
];

describe('where a block is parsed', () => {
  it.each(hostile)('%s: %s', (_name, route, text) => {
    expect(routeOf(text)).toBe(route);
  });

  it.each([
    ['the reply with every kind of block', markdownReply],
    ['a list nested five deep', lines(5, (level) => `${'  '.repeat(level)}- item **${level}**`)],
    ['a long list of bold terms and code', lines(60, (level) => `- **term ${level}**: see \`value\``)],
    ['nesting at the limit', `${'> '.repeat(maxNesting)}x`],
    ['a thematic break of thousands of dashes', '- '.repeat(deep)],
    ['a code block of quoted lines', `\`\`\`\n${lines(200, (level) => `${'> '.repeat(level)}x`)}\n\`\`\``],
  ])('parses %s on the page thread', (_name, text) => {
    expect(routeOf(text)).toBe('page');
  });

  it.each([
    ['nesting one past the limit', `${'> '.repeat(maxNesting + 1)}x`, 'plain'],
    ['marks at the limit', '`a` '.repeat(pageMarks / 2), 'page'],
    ['one mark past the limit', `${'`a` '.repeat(pageMarks / 2)}*`, 'worker'],
    ['text at the length limit', 'a'.repeat(pageLength), 'page'],
    ['one character past it', 'a'.repeat(pageLength + 1), 'worker'],
  ])('%s', (_name, text, route) => {
    expect(routeOf(text)).toBe(route);
  });

  const code = (lines: number) => `\`\`\`ts\n${'call(a[i], *b_c);\n'.repeat(lines)}\`\`\`\n\n`;
  it.each([
    ['a large code block', 'page', code(2000)],
    ['a large code block, then a few words', 'page', `${code(2000)}Some **words**.`],
    ['a large code block, then a flood', 'worker', `${code(2000)}${'*_'.repeat(pageMarks)}`],
    ['a large code block after a line of text', 'worker', `Here:\n${code(2000)}`],
    ['a code block longer than any parsed on the page', 'worker', code(pageCode / 16)],
  ])('%s: %s', (_name, route, text) => {
    expect(routeOf(text)).toBe(route);
  });

  it.each([
    ['a closed fence and what follows', '```js\nx\n```\nafter', 12],
    ['blank lines before it', '\n  \n~~~~\nx\n~~~~~  \nafter', 19],
    ['an unclosed fence runs to the end', '```\nx\n``', 8],
    ['a closing line of the other kind does not close it', '```\nx\n~~~\n', 10],
    ['a shorter closing line does not close it', '````\nx\n```\n', 11],
    ['carriage returns', '```\r\nx\r\n```\r\nafter', 13],
    ['no fence: text first', 'text\n```\nx\n```', 0],
    ['no fence: indented four', '    ```\nx\n```', 0],
    ['no fence: a backtick in the info', '``` a`b\nx\n```', 0],
    ['no fence: one line only', '```js', 0],
  ])('finds the end of a leading code block: %s', (_name, text, end) => {
    expect(leadingFenceEnd(text)).toBe(end);
  });

  it('takes for code only what the parser takes for code', () => {
    const random = numbers(5);
    const fences = ['```', '````js', '~~~', ' ```ts', '   ~~~~ info'];
    const lines = ['*_*_ [a](', '> quoted', '- item', '<!-- open', '```', '~~~', '    indented', '', '| a | b |', '``` js', '  ```  ', '~~~~~~'];
    for (let round = 0; round < 200; round += 1) {
      const opening = fences[Math.floor(random() * fences.length)]!;
      const body = Array.from({ length: 1 + Math.floor(random() * 8) }, () => lines[Math.floor(random() * lines.length)]).join('\n');
      const text = `${opening}\n${body}\n\nafter *words*`;
      const end = leadingFenceEnd(text);
      const code = parseBlock(text.slice(0, end));
      expect(
        code?.children.map((node) => node.type),
        JSON.stringify(text),
      ).toEqual(['code']);
      expect(parseBlock(text)?.children[0], JSON.stringify(text)).toMatchObject({ type: 'code', value: (code!.children[0] as { value: string }).value });
    }
  });

  it('counts the marks of emphasis, strike-through, links, images, code and tables', () => {
    expect(inlineMarks('**a** _b_ ~~c~~ [d](e) ![f] `g` | h. i, j: k - l')).toBe(20);
    expect(inlineMarks('*'.repeat(1000), 10)).toBe(11);
  });
});

// Outside the message list a text is drawn whole up to the lower bound; in it, up to the higher.
describe('the blocks of a text drawn as Markdown', () => {
  const blocks = (count: number, text = 'a\n\n') => Array.from({ length: count }, () => text);
  const ordinary = markdownBlocks(longReply(1800));
  const bounds = { whole: boundBlocks, list: listBlocks };
  it.each<[string, keyof typeof bounds, string[], number, string]>([
    ['a few blocks: all', 'whole', blocks(3), 3, ''],
    ['as many as are drawn', 'whole', blocks(maxBlocks), maxBlocks, ''],
    ['one more: the last is plain', 'whole', blocks(maxBlocks + 1), maxBlocks, 'a\n\n'],
    ['a mebibyte of paragraphs: the bound, the rest plain', 'whole', blocks(200_000), maxBlocks, 'a\n\n'.repeat(200_000 - maxBlocks)],
    ['long blocks: none starting past the length', 'whole', blocks(10, 'x'.repeat(maxDrawnLength / 2)), 2, 'x'.repeat((maxDrawnLength / 2) * 8)],
    ['one block longer than the bound: drawn, the next plain', 'whole', ['x'.repeat(maxDrawnLength * 2), 'y'], 1, 'y'],
    ['a long block shown plain does not count', 'whole', [`${'> '.repeat(maxNesting + 1)}${'x'.repeat(maxDrawnLength)}\n\n`, 'y'], 2, ''],
    ['an ordinary reply of 1,800 sections: all', 'list', ordinary, ordinary.length, ''],
    ['as many as are drawn', 'list', blocks(maxListBlocks), maxListBlocks, ''],
    ['a mebibyte of paragraphs: the bound, the rest plain', 'list', blocks(200_000), maxListBlocks, 'a\n\n'.repeat(200_000 - maxListBlocks)],
    ['long blocks: none starting past the length', 'list', blocks(10, 'x'.repeat(maxListLength / 2)), 2, 'x'.repeat((maxListLength / 2) * 8)],
    ['one block longer than the bound: drawn, the next plain', 'list', ['x'.repeat(maxListLength * 2), 'y'], 1, 'y'],
  ])('%s (%s)', (_name, bound, all, drawn, rest) => {
    const bounded = bounds[bound](all);
    expect(bounded.drawn).toHaveLength(drawn);
    expect(bounded.rest).toBe(rest);
    expect(bounded.drawn.join('') + bounded.rest).toBe(all.join(''));
  });

  it('draws far more of a long ordinary reply in the message list than whole', () => {
    expect(ordinary.length).toBeGreaterThan(maxBlocks);
    expect(ordinary.join('').length).toBeGreaterThan(maxDrawnLength);
  });
});

describe('text shown plain', () => {
  it.each([
    ['a short text: one piece', 'short', [5]],
    ['lines: cut after the line end past the piece length', `${'a'.repeat(plainPiece - 2)}\nb\n${'c'.repeat(plainPiece)}`, [plainPiece + 1, plainPiece]],
    ['no line end near: cut at the piece length', 'x'.repeat(plainPiece * 2 + 5), [plainPiece, plainPiece, 5]],
  ])('%s', (_name, text, lengths) => {
    const pieces = plainPieces(text);
    expect(pieces.map((piece) => piece.length)).toEqual(lengths);
    expect(pieces.join('')).toBe(text);
  });

  it('keeps its pieces while the text grows', () => {
    const text = 'line of text\n'.repeat(10_000);
    const before = plainPieces(text.slice(0, 60_000));
    const after = plainPieces(text);
    expect(after.slice(0, before.length - 1)).toEqual(before.slice(0, -1));
  });
});

describe('long words', () => {
  it.each([
    ['a word just short of the bound', false, `${'x'.repeat(longWord - 1)} y`],
    ['a word at the bound', true, 'x'.repeat(longWord)],
    ['a long text of short words and lines', false, 'ab cd\tef\r\n'.repeat(10_000)],
    ['delimiters without a space', true, '*_'.repeat(longWord / 2)],
  ])('%s: %s', (_name, long, text) => {
    expect(hasLongWord(text)).toBe(long);
  });
});

describe('the parsed tree', () => {
  it.each([
    ['emphasis nested to the limit', true, `${'*'.repeat(2 * (maxTreeDepth - 4))}x${'*'.repeat(2 * (maxTreeDepth - 4))}`],
    ['emphasis nested past it', false, `${'*'.repeat(2 * maxTreeDepth)}x${'*'.repeat(2 * maxTreeDepth)}`],
  ])('%s fits: %s', (_name, fits, text) => {
    expect(parseBlock(text) !== null).toBe(fits);
  });

  // A root holding paragraphs of one text each.
  const paragraphs = (count: number): Root => ({
    type: 'root',
    children: Array.from({ length: count }, () => ({ type: 'paragraph', children: [{ type: 'text', value: 'a' }] })),
  });

  it.each([
    ['as many nodes as are drawn', Math.floor((maxTreeNodes - 1) / 2), true],
    ['one node more', Math.floor((maxTreeNodes - 1) / 2) + 1, false],
  ])('%s', (_name, count, fits) => {
    expect(treeFits(paragraphs(count))).toBe(fits);
  });

  it('walks a tree deeper than any stack', () => {
    const root: Root = { type: 'root', children: [] };
    let parent: { children: unknown[] } = root;
    for (let level = 0; level < 200_000; level += 1) {
      const quote = { type: 'blockquote', children: [] };
      parent.children.push(quote);
      parent = quote;
    }
    expect(treeFits(root)).toBe(false);
  });
});
