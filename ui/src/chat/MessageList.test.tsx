// @vitest-environment happy-dom
// While the last row streams, the rows before it are not drawn again: the rows are memoised and
// the tool-result map keeps its identity between updates.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Message } from '../ipc';
import { row as fixtureRow } from '../../tests/page/chat-fixtures';

// Counts how often each text is drawn.
const drawn = new Map<string, number>();
vi.mock('../messages/MarkdownText', () => ({
  MarkdownText: ({ text }: { text: string }) => {
    drawn.set(text, (drawn.get(text) ?? 0) + 1);
    return <p>{text}</p>;
  },
}));

const { MessageList } = await import('./MessageList');

beforeAll(() => {
  // No layout here: give the scroll region a height so the rows are in view.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 2000 });
});

afterEach(() => {
  cleanup();
  drawn.clear();
});

const row = (id: string, role: Message['role'], content: string, extra: Partial<Message> = {}): Message =>
  fixtureRow(id, role, content, { conversationId: 'c1', ...extra });

const history: Message[] = [
  row('u1', 'user', 'First question'),
  row('a1', 'assistant', '', {
    blocks: [
      { type: 'text', text: 'Reading it' },
      { type: 'tool_use', id: 't1', name: 'read_file', input: { path: 'a.ts' } },
    ],
  }),
  row('t1', 'tool', '', { blocks: [{ type: 'tool_result', tool_use_id: 't1', content: 'file text', is_error: false }] }),
  row('a2', 'assistant', 'Earlier answer'),
  row('u2', 'user', 'Second question'),
];

describe('the message list while a reply streams', () => {
  it('draws only the streaming row again', () => {
    let messages = [...history, row('a3', 'assistant', 'Hel', { status: 'streaming' })];
    const view = render(<MessageList messages={messages} active />);
    const before = new Map(drawn);
    expect(before.get('First question')).toBeGreaterThan(0);
    expect(view.getByRole('img', { name: 'Done' })).toBeTruthy();

    for (const piece of ['lo', ' wor', 'ld']) {
      const last = messages.at(-1)!;
      messages = [...messages.slice(0, -1), { ...last, content: last.content + piece }];
      act(() => view.rerender(<MessageList messages={messages} active />));
    }
    expect(view.getByText('Hello world')).toBeTruthy();
    for (const text of ['First question', 'Reading it', 'Earlier answer', 'Second question']) expect(drawn.get(text)).toBe(before.get(text));
    expect(drawn.get('Hello world')).toBeGreaterThan(0);
  });

  it('draws the rows again when a tool result arrives', () => {
    const pending = history.filter((message) => message.role !== 'tool');
    const view = render(<MessageList messages={pending} active={false} />);
    expect(view.getByRole('img', { name: 'Did not run' })).toBeTruthy();
    act(() => view.rerender(<MessageList messages={history} active={false} />));
    expect(view.getByRole('img', { name: 'Done' })).toBeTruthy();
  });
});
