// @vitest-environment happy-dom
// The chat store over the fake backend: load counters, the send sequence with its coalesced
// deltas, the end of a reply and the permission answers.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatEvent, Message, PermissionRequest } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';
import { row as fixtureRow } from '../../tests/page/chat-fixtures';

let fake: Fake;
let chatStore: typeof import('./chatStore').chatStore;
let initial: ReturnType<typeof chatStore.getState>;

// Animation frames run only when the test says so.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
const runFrame = () => {
  const due = [...frames.values()];
  frames.clear();
  for (const callback of due) callback(performance.now());
};

const row = (id: string, role: Message['role'], content: string, extra: Partial<Message> = {}): Message =>
  fixtureRow(id, role, content, { conversationId: 'c1', ...extra });

const user = row('u1', 'user', 'Hello');
const streaming = row('a1', 'assistant', '', { status: 'streaming' });
const request: PermissionRequest = { id: 'p1', toolUseId: 't1', kind: 'command', title: 'Run a command', detail: 'npm test' };

const emit = (event: ChatEvent) => fake.channelOf('send_message').send(event);
const rows = () => chatStore.getState().messages.c1 ?? [];

beforeAll(async () => {
  fake = installDesktop();
  ({ chatStore } = await import('./chatStore'));
  initial = chatStore.getState();
});

beforeEach(() => {
  chatStore.setState(initial, true);
  chatStore.setState({ selectedModel: 'm1' });
  fake.calls.length = 0;
  // Calls a failed test left waiting.
  (fake as unknown as { pending: unknown[] }).pending.length = 0;
  fake.hold('send_message', false);
  fake.hold('list_messages', false);
  fake.answer('list_messages', []);
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// Starts a send that the test drives; resolves once the command was sent, with the send's end.
async function startSend(started = () => {}): Promise<{ end: Promise<void> }> {
  fake.hold('send_message');
  const end = chatStore.getState().send('c1', ' Hello ', started);
  await settle();
  return { end };
}

describe('loading rows', () => {
  it('applies only the latest load of a conversation', async () => {
    fake.hold('list_messages');
    const first = chatStore.getState().loadMessages('c1');
    const second = chatStore.getState().loadMessages('c1');
    await settle();
    expect(chatStore.getState().loadingId).toBe('c1');
    fake.release('list_messages', [row('new', 'user', 'newer')], 1);
    fake.release('list_messages', [row('old', 'user', 'older')]);
    await Promise.all([first, second]);
    expect(rows().map((message) => message.id)).toEqual(['new']);
    expect(chatStore.getState().loadingId).toBeNull();
  });

  it('a load started before a send of the same conversation delivers nothing, not even its error', async () => {
    fake.hold('list_messages');
    const load = chatStore.getState().loadMessages('c1');
    await settle();
    fake.hold('list_messages', false);
    const { end: send } = await startSend();
    fake.fail('list_messages', 'This conversation no longer exists.');
    await load;
    expect([rows(), chatStore.getState().error]).toEqual([[], null]);
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('does not load the conversation that is streaming', async () => {
    const { end: send } = await startSend();
    await chatStore.getState().loadMessages('c1');
    expect(fake.named('list_messages')).toHaveLength(0);
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('shows a failed load and keeps the rows held', async () => {
    chatStore.setState({ messages: { c1: [user] } });
    fake.reject('list_messages', 'The local database could not complete this operation. Please retry.');
    await chatStore.getState().loadMessages('c1');
    expect([rows(), chatStore.getState().error]).toEqual([[user], 'The local database could not complete this operation. Please retry.']);
  });
});

describe('sending', () => {
  it('sends the text as typed with the selected model and a fresh channel', async () => {
    const { end: send } = await startSend();
    const call = fake.last('send_message')!;
    expect(Object.keys(call.args)).toEqual(['conversationId', 'text', 'model', 'onEvent']);
    expect(call.args).toMatchObject({ conversationId: 'c1', text: ' Hello ', model: 'm1', onEvent: { $channel: expect.any(Number) } });
    expect(chatStore.getState().sendingId).toBe('c1');
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('refuses a second send while any reply streams', async () => {
    const { end: send } = await startSend();
    await chatStore.getState().send('c2', 'Other', () => {});
    expect(fake.named('send_message')).toHaveLength(1);
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('coalesces deltas into one update per animation frame, in order', async () => {
    const started = vi.fn();
    const { end: send } = await startSend(started);
    emit({ type: 'started', userMessage: user, assistantMessage: streaming });
    expect(started).toHaveBeenCalledTimes(1);
    expect(rows().map((message) => message.id)).toEqual(['u1', 'a1']);

    const heldUser = rows()[0];
    let updates = 0;
    const stop = chatStore.subscribe(() => (updates += 1));
    emit({ type: 'delta', text: 'Hel' });
    emit({ type: 'delta', text: 'lo **wor' });
    emit({ type: 'delta', text: 'ld**' });
    expect([updates, frames.size]).toEqual([0, 1]);
    runFrame();
    expect(updates).toBe(1);
    expect(rows()[1]!.content).toBe('Hello **world**');
    // The user row keeps its identity while the reply grows.
    expect(rows()[0]).toBe(heldUser);
    stop();
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('a "message" event flushes at once and switches the delta target', async () => {
    const { end: send } = await startSend();
    emit({ type: 'started', userMessage: user, assistantMessage: streaming });
    emit({ type: 'delta', text: 'Let me look.' });
    const finished = row('a1', 'assistant', 'Let me look.', { blocks: [{ type: 'tool_use', id: 't1', name: 'read_file', input: { path: 'a.ts' } }] });
    emit({ type: 'message', message: finished });
    expect(frames.size).toBe(0);
    expect(rows()[1]).toEqual(finished);
    const tool = row('t-row', 'tool', '', { blocks: [{ type: 'tool_result', tool_use_id: 't1', content: 'x', is_error: false }] });
    const next = row('a2', 'assistant', '', { status: 'streaming' });
    emit({ type: 'message', message: tool });
    emit({ type: 'message', message: next });
    emit({ type: 'delta', text: 'Done.' });
    runFrame();
    expect(rows().map((message) => [message.id, message.content])).toEqual([
      ['u1', 'Hello'],
      ['a1', 'Let me look.'],
      ['t-row', ''],
      ['a2', 'Done.'],
    ]);
    fake.release('send_message', row('a2', 'assistant', 'Done.'));
    await send;
  });

  it('drops text that arrives before any target', async () => {
    const { end: send } = await startSend();
    emit({ type: 'delta', text: 'lost' });
    runFrame();
    emit({ type: 'started', userMessage: user, assistantMessage: streaming });
    emit({ type: 'delta', text: 'kept' });
    runFrame();
    expect(rows()[1]!.content).toBe('kept');
    fake.release('send_message', row('a1', 'assistant', 'kept'));
    await send;
  });

  it('ends: the final row replaces its own, buffered text and late events are dropped, the stored rows are loaded', async () => {
    const { end: send } = await startSend();
    emit({ type: 'started', userMessage: user, assistantMessage: streaming });
    emit({ type: 'permission', request });
    expect(chatStore.getState().permission).toEqual(request);
    emit({ type: 'delta', text: 'never applied' });
    fake.hold('list_messages');
    fake.release('send_message', row('a1', 'assistant', 'Final text', { outputTokens: 3 }));
    await settle();
    expect(frames.size).toBe(0);
    expect(rows()[1]!.content).toBe('Final text');
    const state = chatStore.getState();
    expect([state.sendingId, state.permission]).toEqual([null, null]);
    emit({ type: 'delta', text: ' late' });
    emit({ type: 'message', message: row('x', 'assistant', 'late row') });
    expect(rows().map((message) => message.id)).toEqual(['u1', 'a1']);
    const stored = [row('u1', 'user', 'Hello'), row('a1', 'assistant', 'Stored text')];
    fake.release('list_messages', stored);
    await send;
    expect(rows()).toEqual(stored);
  });

  it('a final row that is not in the list changes nothing before the reload', async () => {
    const { end: send } = await startSend();
    emit({ type: 'started', userMessage: user, assistantMessage: streaming });
    fake.hold('list_messages');
    fake.release('send_message', row('other', 'assistant', 'elsewhere'));
    await settle();
    expect(rows().map((message) => message.id)).toEqual(['u1', 'a1']);
    fake.release('list_messages', []);
    await send;
  });

  it('a failure is shown only after the reload, which cleared the error first', async () => {
    const started = vi.fn();
    const { end: send } = await startSend(started);
    fake.hold('list_messages');
    fake.fail('send_message', 'Choose an available model. Refresh the models in Settings if needed.');
    await settle();
    expect([chatStore.getState().sendingId, chatStore.getState().error]).toEqual([null, null]);
    fake.release('list_messages', []);
    await send;
    expect(chatStore.getState().error).toBe('Choose an available model. Refresh the models in Settings if needed.');
    expect(started).not.toHaveBeenCalled();
  });
});

describe('stopping and answering', () => {
  it('stops the streaming reply and shows a failed stop', async () => {
    await chatStore.getState().cancel();
    expect(fake.named('cancel_response')).toHaveLength(0);
    const { end: send } = await startSend();
    fake.answer('cancel_response', null);
    await chatStore.getState().cancel();
    expect(fake.last('cancel_response')!.args).toEqual({ conversationId: 'c1' });
    fake.reject('cancel_response', 'The response already ended.');
    await chatStore.getState().cancel();
    expect(chatStore.getState().error).toBe('The response already ended.');
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('clears the question before the answer is sent', async () => {
    await chatStore.getState().answerPermission('deny');
    expect(fake.named('answer_permission')).toHaveLength(0);
    const { end: send } = await startSend();
    emit({ type: 'permission', request });
    fake.hold('answer_permission');
    const answering = chatStore.getState().answerPermission('allowAlways');
    expect(chatStore.getState().permission).toBeNull();
    await settle();
    expect(fake.last('answer_permission')!.args).toEqual({ id: 'p1', decision: 'allowAlways' });
    fake.release('answer_permission', null);
    await answering;
    expect([chatStore.getState().permission, chatStore.getState().error]).toEqual([null, null]);
    fake.hold('answer_permission', false);
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
  });

  it('a failed answer shows its text and asks again while the reply still waits', async () => {
    const { end: send } = await startSend();
    emit({ type: 'permission', request });
    fake.reject('answer_permission', 'The application state is unavailable. Restart Lumavell.');
    await chatStore.getState().answerPermission('allowOnce');
    const state = chatStore.getState();
    expect([state.error, state.permission, state.sendingId]).toEqual(['The application state is unavailable. Restart Lumavell.', request, 'c1']);
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
    expect(chatStore.getState().permission).toBeNull();
  });

  it('a failed answer after the reply ended asks nothing again', async () => {
    const { end: send } = await startSend();
    emit({ type: 'permission', request });
    fake.hold('answer_permission');
    const answering = chatStore.getState().answerPermission('allowOnce');
    await settle();
    fake.release('send_message', row('a1', 'assistant', 'done'));
    await send;
    fake.fail('answer_permission', 'Gone.');
    await answering;
    expect([chatStore.getState().permission, chatStore.getState().error]).toEqual([null, 'Gone.']);
    fake.hold('answer_permission', false);
  });
});
