// @vitest-environment happy-dom
// The cost of a streaming reply stays bounded: with the real store flushing deltas once per
// animation frame into the list, a frame parses Markdown only from the reply's last block on;
// the stored rows and the reply's finished blocks are not parsed again, nor is any block when the
// reply ends.
import { act, cleanup, render } from '@testing-library/react';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import type { ChatEvent, Message } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';
import { row as fixtureRow } from '../../tests/page/chat-fixtures';
import { markdownBlocks } from '../messages/markdownBlocks';

// Every text the Markdown renderer is given, in order: each is one parse.
const { parsed } = vi.hoisted(() => ({ parsed: [] as string[] }));
vi.mock('react-markdown', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-markdown')>();
  const Counted: typeof real.default = (options) => {
    parsed.push(String(options.children));
    return real.default(options);
  };
  return { ...real, default: Counted };
});

let fake: Fake;
let chatStore: typeof import('./chatStore').chatStore;
let MessageList: typeof import('./MessageList').MessageList;

const frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;
const runFrame = () => {
  const due = [...frames.values()];
  frames.clear();
  for (const callback of due) callback(performance.now());
};

beforeAll(async () => {
  fake = installDesktop();
  ({ chatStore } = await import('./chatStore'));
  ({ MessageList } = await import('./MessageList'));
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  // A highlighter that never answers: code stays plain.
  vi.stubGlobal(
    'Worker',
    class {
      onmessage = null;
      onerror = null;
      postMessage() {}
      terminate() {}
    },
  );
  // No layout here: give the scroll region a height so every row is in view.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 2000 });
});

afterAll(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const row = (id: string, role: Message['role'], content: string, extra: Partial<Message> = {}): Message =>
  fixtureRow(id, role, content, { conversationId: 'c1', ...extra });

const stored = [
  row('u1', 'user', 'How is the parser laid out?'),
  row('a1', 'assistant', 'It has **three** parts:\n\n- the reader\n- the tokens\n\n```ts\nconst a = 1;\n```\n\nThat is all.'),
  row('u2', 'user', 'Walk me through it once more.'),
];

// Paragraphs, a list and a code block with a blank line inside, in small pieces.
const reply = Array.from({ length: 12 }, (_, index) =>
  index === 6
    ? '```ts\nexport function step(items: number[]) {\n\n  return items.length;\n}\n```\n\n'
    : `Paragraph ${index} keeps going with more words, \`code\` and **bold** text.\n\n- one\n- two\n\n`,
).join('');
const pieces = reply.match(/[\s\S]{1,7}/g)!;

function Conversation() {
  const messages = chatStore((state) => state.messages.c1 ?? stored);
  const sendingId = chatStore((state) => state.sendingId);
  return <MessageList messages={messages} active={sendingId === 'c1'} />;
}

it('parses only from the last block on while the reply grows, and nothing again once it has ended', async () => {
  chatStore.setState({ selectedModel: 'm1', messages: { c1: stored } });
  const view = render(<Conversation />);
  expect(parsed).toEqual(stored.flatMap((message) => markdownBlocks(message.content)));
  parsed.length = 0;

  fake.hold('send_message');
  const send = chatStore.getState().send('c1', 'Walk me through it once more.', () => {});
  await settle();
  const base = { conversationId: 'c1', model: 'm1', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null };
  const emit = (event: ChatEvent) => act(() => fake.channelOf('send_message').send(event));
  emit({
    type: 'started',
    userMessage: { ...base, id: 'u3', role: 'user', content: 'Walk me through it once more.', model: null, status: 'complete' },
    assistantMessage: { ...base, id: 'a3', role: 'assistant', content: '', status: 'streaming' },
  });
  // The new question; the reply shows its placeholder. The question's text was drawn before, in
  // the earlier row, and is not parsed again.
  expect(parsed).toEqual([]);
  parsed.length = 0;

  let blocks: string[] = [];
  let frameCount = 0;
  let parses = 0;
  // About four deltas a frame, as at 200 a second.
  for (let at = 0; at < pieces.length; at += 4) {
    for (const text of pieces.slice(at, at + 4)) emit({ type: 'delta', text });
    act(runFrame);
    frameCount += 1;
    const content = chatStore.getState().messages.c1!.at(-1)!.content;
    const now = markdownBlocks(content);
    const fresh = now.slice(Math.max(0, blocks.length - 1));
    expect(parsed.length, content).toBeLessThanOrEqual(fresh.length);
    for (const text of parsed) expect(fresh).toContain(text);
    parses += parsed.length;
    parsed.length = 0;
    blocks = now;
  }
  expect(chatStore.getState().messages.c1!.at(-1)!.content).toBe(reply);
  expect(blocks.length).toBe(23);
  expect(parses).toBeLessThanOrEqual(frameCount + blocks.length);
  const shown = [...view.container.querySelectorAll('article')].at(-1)!;
  expect([shown.querySelectorAll('.markdown > p').length, shown.querySelectorAll('.markdown > ul').length, shown.querySelectorAll('pre').length]).toEqual([
    11, 11, 1,
  ]);

  const final = { ...base, id: 'a3', role: 'assistant' as const, content: reply, status: 'complete' as const };
  fake.answer('list_messages', [...stored, row('u3', 'user', 'Walk me through it once more.'), final]);
  await act(async () => {
    fake.release('send_message', final);
    await send;
  });
  // The ended reply's code block is drawn again, to be highlighted; no text is parsed again.
  expect(parsed).toEqual([]);
  expect(shown.querySelectorAll('.markdown > p').length).toBe(11);
});
