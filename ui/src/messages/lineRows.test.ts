import { describe, expect, it } from 'vitest';
import { clipText, cutAt, lineRows } from './lineRows';

// The rows of `text` as the strings they draw.
const rowTexts = (text: string, limit: number, reveal = false) => {
  const rows = lineRows(text.split('\n'), limit, reveal);
  return Array.from(rows.line, (line, index) => rows.lines[line]!.slice(rows.start[index], rows.end[index]));
};

const zw = (count: number) => '\u200B'.repeat(count);

describe('rows of a long text', () => {
  it.each<[string, string, number, boolean, string[]]>([
    ['one row per line, an empty line and a final empty line included', 'a\n\nb\n', 10, false, ['a', '', 'b', '']],
    ['an empty text as one empty row', '', 10, false, ['']],
    ['a long line cut at the limit', 'abcdefgh', 3, false, ['abc', 'def', 'gh']],
    ['no limit: every line whole', 'abcdefgh\nij', Infinity, false, ['abcdefgh', 'ij']],
    ['never inside a character outside the basic plane', 'ab😀cd', 3, false, ['ab😀', 'cd']],
    ['never before a combining mark', 'abe\u0301\u0301f', 3, false, ['abe\u0301\u0301', 'f']],
    ['without names shown, a run is cut like any text', zw(5), 2, false, [zw(2), zw(2), zw(1)]],
    ['a short line with a hidden character in one row', 'a\u200Bb', 100, true, ['a\u200Bb']],
    ['a run counted by its name, never cut', `abcdefgh${zw(100_000)}ij`, 20, true, ['abcdefgh', `${zw(100_000)}ij`]],
    ['text after a name (11 characters) filling the rest of its row', `${zw(2)}abcdefghijklmnop`, 20, true, [`${zw(2)}abcdefghi`, 'jklmnop']],
    ['different hidden characters cut between their names', '\u200B\u200C'.repeat(3), 20, true, ['\u200B\u200C', '\u200B\u200C', '\u200B\u200C']],
  ])('%s', (_name, text, limit, reveal, expected) => {
    expect(rowTexts(text, limit, reveal)).toEqual(expected);
  });

  it('keeps the text of every line, row by row', () => {
    const text = ['x'.repeat(2500), '', `y${'\u202E'.repeat(1500)}z`, 'tail'].join('\n');
    const rows = lineRows(text.split('\n'), 1000, true);
    expect([...rows.line]).toEqual([0, 0, 0, 1, 2, 3]);
    const lines = rows.lines.map((line, index) =>
      Array.from(rows.line, (owner, row) => (owner === index ? line.slice(rows.start[row], rows.end[row]) : '')).join(''),
    );
    expect(lines.join('\n')).toBe(text);
  });
});

describe('cutting a text', () => {
  it.each<[string, string, number, number]>([
    ['at the place asked for', 'abcdef', 2, 2],
    ['after a pair of surrogates', 'a😀b', 2, 3],
    ['after combining marks', 'abe\u0301c', 3, 4],
    ['at the end at most', 'ab', 5, 2],
  ])('%s', (_name, text, index, at) => {
    expect(cutAt(text, index)).toBe(at);
  });

  it.each([
    ['a text within the limit whole', 'abcdef', 10, { text: 'abcdef', cut: false }],
    ['a longer one cut', 'abcdef', 4, { text: 'abcd', cut: true }],
    ['a run within the limit by the length of its name', `ab${zw(10_000)}`, 20, { text: `ab${zw(10_000)}`, cut: false }],
    [
      'the text after a long run (its name 15 characters), as far as it shows',
      `${'x'.repeat(10)}${zw(5000)}${'y'.repeat(100)}`,
      40,
      { text: `${'x'.repeat(10)}${zw(5000)}${'y'.repeat(15)}`, cut: true },
    ],
    ['a long text without hidden characters at the limit', 'w'.repeat(5000), 40, { text: 'w'.repeat(40), cut: true }],
  ])('clips %s', (_name, text, limit, clipped) => {
    expect(clipText(text, limit, true)).toEqual(clipped);
  });
});
