// Guesses of row heights: what a row holds makes it taller, text wraps at the list's width, and a
// row of the wrong shape is guessed without failing.
import { describe, expect, it } from 'vitest';
import { row } from '../../tests/page/chat-fixtures';
import type { Message } from '../ipc';
import { RowHeights } from './rowHeights';

const paragraph = 'A sentence of an ordinary reply that goes on for a while. '.repeat(4);

describe('RowHeights', () => {
  it.each<[string, string, string]>([
    ['a second paragraph', paragraph, `${paragraph}\n\n${paragraph}`],
    ['a list', 'Short.', 'Short.\n\n- one\n- two\n- three'],
    ['a code block', 'Short.', 'Short.\n\n```ts\nconst a = 1;\nconst b = 2;\n```'],
    ['a heading', 'Short.', '## Title\n\nShort.'],
  ])('guesses a row with %s taller', (_name, shorter, longer) => {
    const heights = new RowHeights();
    expect(heights.guess(row('a', 'assistant', longer))).toBeGreaterThan(heights.guess(row('b', 'assistant', shorter)));
  });

  it('guesses more lines for the same text in a narrower list', () => {
    const heights = new RowHeights();
    const text = row('a', 'assistant', paragraph);
    heights.setWidth(760);
    const wide = heights.guess(text);
    heights.setWidth(300);
    expect(heights.guess(text)).toBeGreaterThan(wide);
  });

  it('guesses tool calls and the usage line', () => {
    const heights = new RowHeights();
    const plain = row('a', 'assistant', 'Done.');
    const withUsage = row('b', 'assistant', 'Done.', { outputTokens: 12 });
    const withTool = row('c', 'assistant', '', {
      blocks: [
        { type: 'text', text: 'Done.' },
        { type: 'tool_use', id: 't', name: 'read_file', input: {} },
      ],
    });
    expect(heights.guess(withUsage)).toBeGreaterThan(heights.guess(plain));
    expect(heights.guess(withTool)).toBeGreaterThan(heights.guess(plain));
  });

  it.each<[string, Partial<Message>]>([
    ['blocks that are not a list', { blocks: 'text' as unknown as Message['blocks'] }],
    ['a text block without text', { blocks: [{ type: 'text', text: { not: 'text' } as unknown as string }] }],
    ['a block that is no object', { blocks: [null] as unknown as Message['blocks'] }],
    ['content that is no text', { content: 42 as unknown as string }],
  ])('guesses a row of %s as a short row', (_name, shape) => {
    const heights = new RowHeights();
    const guess = heights.guess(row('a', 'assistant', 'x', shape));
    expect(Number.isFinite(guess)).toBe(true);
    expect(guess).toBeGreaterThan(0);
  });
});
