// @vitest-environment happy-dom
import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { CountClamp } from './countClamp';
import { guardRepeats } from './repeatGuard';

const size = { cols: 160, rows: 45 };

// What the first rows show after `data` went through the emulator's write path.
async function shown(data: string): Promise<string[]> {
  const term = new Terminal({ ...size, logLevel: 'off', allowProposedApi: true });
  guardRepeats(term);
  const counts = new CountClamp({ screen: term, widest: 1000 });
  await new Promise<void>((resolve) => term.write(counts.filter(data), resolve));
  const buffer = term.buffer.active;
  const rows = Array.from({ length: 3 }, (_, y) => buffer.getLine(y)?.translateToString(true) ?? '');
  term.dispose();
  return rows;
}

describe('repeats', () => {
  it.each([
    ['a plain character', 'x\x1b[4b done', ['xxxxx done', '', '']],
    ['a wide character', '\u4e00\x1b[2b|', ['\u4e00\u4e00\u4e00|', '', '']],
    ['a character with a mark', 'e\u0301\x1b[2b|', ['e\u0301e\u0301e\u0301|', '', '']],
    ['a line of repeats', '-\x1b[159b', ['-'.repeat(160), '', '']],
  ])('%s repeats as usual', async (_name, data, rows) => {
    expect(await shown(data)).toEqual(rows);
  });

  it.each([
    ['a huge count', 20000],
    ['a count of a screenful', 160 * 45],
  ])('a character joined with 20,000 marks is not repeated %s times, and the text after it shows', async (_name, count) => {
    const rows = await shown(`a${'\u0301'.repeat(20000)}\x1b[${count}b after`);
    expect(rows[0]!.endsWith(' after')).toBe(true);
    expect(rows[1]).toBe('');
  });
});
