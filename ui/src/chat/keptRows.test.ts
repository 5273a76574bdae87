import { describe, expect, it } from 'vitest';
import type { Message } from '../ipc';
import { row } from '../../tests/page/chat-fixtures';
import { keptRows } from './keptRows';

const held: Message[] = [
  row('u1', 'user', 'Question'),
  row('a1', 'assistant', '', { blocks: [{ type: 'tool_use', id: 't1', name: 'read_file', input: { path: 'a.ts' } }] }),
  row('a2', 'assistant', 'Streamed text', { status: 'streaming' }),
];
const copy = (rows: Message[]) => JSON.parse(JSON.stringify(rows)) as Message[];

describe('rows loaded again', () => {
  it('keeps the held list when no row changed', () => {
    expect(keptRows(held, copy(held))).toBe(held);
  });

  it('keeps each unchanged row and takes each changed or new one', () => {
    const loaded = copy(held);
    loaded[2] = { ...loaded[2]!, status: 'complete', outputTokens: 12 };
    loaded.push(row('u2', 'user', 'Next'));
    const rows = keptRows(held, loaded);
    expect(rows).toEqual(loaded);
    expect(rows.map((message, index) => message === held[index])).toEqual([true, true, false, false]);
  });

  it.each([
    ['a changed block', (rows: Message[]) => (rows[1]!.blocks = [{ type: 'text', text: 'Other' }])],
    ['a row gone', (rows: Message[]) => rows.splice(0, 1)],
    ['rows in another order', (rows: Message[]) => rows.reverse()],
  ])('gives a new list for %s', (_name, change) => {
    const loaded = copy(held);
    change(loaded);
    const rows = keptRows(held, loaded);
    expect(rows).not.toBe(held);
    expect(rows).toEqual(loaded);
  });
});
