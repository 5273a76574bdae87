// What is kept by text: bounded by entries and by characters, the least recently used going first.
import { describe, expect, it } from 'vitest';
import { KeptByText } from './keptByText';

const keys = (kept: KeptByText<number>, texts: string[]) => texts.filter((text) => kept.has(text));

describe('KeptByText', () => {
  it('forgets the least recently used past its number of entries', () => {
    const kept = new KeptByText<number>(3, 1000);
    for (const [index, text] of ['a', 'b', 'c'].entries()) kept.set(text, index);
    expect(kept.get('a')).toBe(0);
    kept.set('d', 3);
    expect(keys(kept, ['a', 'b', 'c', 'd'])).toEqual(['a', 'c', 'd']);
  });

  it('forgets the oldest past its characters, and keeps nothing longer than all it may hold', () => {
    const kept = new KeptByText<number>(100, 10);
    kept.set('aaaa', 1);
    kept.set('bbbb', 2);
    kept.set('cccc', 3);
    expect(keys(kept, ['aaaa', 'bbbb', 'cccc'])).toEqual(['bbbb', 'cccc']);
    kept.set('x'.repeat(11), 4);
    expect(kept.has('x'.repeat(11))).toBe(false);
    expect(keys(kept, ['bbbb', 'cccc'])).toEqual(['bbbb', 'cccc']);
  });

  it('replaces a text set again without counting it twice', () => {
    const kept = new KeptByText<number>(100, 8);
    kept.set('aaaa', 1);
    kept.set('aaaa', 2);
    kept.set('bbbb', 3);
    expect(kept.get('aaaa')).toBe(2);
    expect(kept.get('bbbb')).toBe(3);
  });
});
