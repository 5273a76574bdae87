import { describe, expect, it } from 'vitest';
import { visiblePieces, visibleText } from './visibleText';

describe('visible text', () => {
  it.each([
    ['a plain command unchanged', 'npm test -- --watch', 'npm test -- --watch'],
    ['tabs and line feeds keep their layout', 'a\tb\nc', 'a\tb\nc'],
    ['a right-to-left override', 'echo safe\u202E; rm -rf ~', 'echo safe⟨U+202E⟩; rm -rf ~'],
    [
      'every direction control',
      '\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069',
      '⟨U+200E⟩⟨U+200F⟩⟨U+061C⟩⟨U+202A⟩⟨U+202B⟩⟨U+202C⟩⟨U+202D⟩⟨U+2066⟩⟨U+2067⟩⟨U+2068⟩⟨U+2069⟩',
    ],
    ['zero-width characters and the byte order mark', 'r\u200Bm\u200C\u200D\u2060\uFEFF', 'r⟨U+200B⟩m⟨U+200C⟩⟨U+200D⟩⟨U+2060⟩⟨U+FEFF⟩'],
    ['a carriage return, an escape and a delete', 'a\rb\u001b[2Jc\u007f', 'a⟨U+000D⟩b⟨U+001B⟩[2Jc⟨U+007F⟩'],
    ['a NUL and a C1 control', '\u0000\u0085', '⟨U+0000⟩⟨U+0085⟩'],
    ['spaces other than the plain space', 'rm\u00A0-rf\u2003x\u3000y', 'rm⟨U+00A0⟩-rf⟨U+2003⟩x⟨U+3000⟩y'],
    ['line and paragraph separators', 'a\u2028b\u2029', 'a⟨U+2028⟩b⟨U+2029⟩'],
    ['invisible fillers, a soft hyphen and variation selectors', '\u3164\u115F\u00AD\uFE0F', '⟨U+3164⟩⟨U+115F⟩⟨U+00AD⟩⟨U+FE0F⟩'],
    ['tag characters outside the basic plane', 'a\u{E0041}\u{E007F}', 'a⟨U+E0041⟩⟨U+E007F⟩'],
    ['letters of other scripts as they are', 'echo שלום café ünïcode 日本', 'echo שלום café ünïcode 日本'],
  ])('%s', (_name, text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });

  it('keeps the revealed characters themselves for the record', () => {
    expect(visiblePieces('x\u202Ey')).toEqual([{ text: 'x' }, { hidden: '\u202E', code: 'U+202E', count: 1 }, { text: 'y' }]);
  });

  it.each([
    ['a run of one character as one name and its count', `a${'\u200B'.repeat(100_000)}b`, 'a⟨U+200B ×100,000⟩b'],
    ['two in a row', '\u202E\u202E', '⟨U+202E ×2⟩'],
    ['different characters side by side each on their own', '\u200B\u200C\u200B', '⟨U+200B⟩⟨U+200C⟩⟨U+200B⟩'],
    ['a run broken by a visible character, a space or a line feed', '\u00A0\u00A0x\u00A0 \u00A0\n\u00A0', '⟨U+00A0 ×2⟩x⟨U+00A0⟩ ⟨U+00A0⟩\n⟨U+00A0⟩'],
    ['a run outside the basic plane', '\u{E0041}'.repeat(3), '⟨U+E0041 ×3⟩'],
  ])('%s', (_name, text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });

  it('counts a run in one piece that keeps its characters', () => {
    expect(visiblePieces('\u200B'.repeat(3))).toEqual([{ hidden: '\u200B', code: 'U+200B', count: 3 }]);
  });
});
