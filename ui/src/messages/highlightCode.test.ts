// The worker client against a stand-in worker: ids, cancelling, time-outs and restarts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { standInWorker } from '../../tests/support/standInWorker';
import type { HighlightMessage } from './highlightProtocol';

const StandInWorker = standInWorker<HighlightMessage>('html');
type StandInWorker = InstanceType<typeof StandInWorker>;

let highlightCode: typeof import('./highlightCode').highlightCode;

beforeEach(async () => {
  vi.useFakeTimers();
  StandInWorker.made = [];
  vi.stubGlobal('Worker', StandInWorker);
  vi.resetModules();
  ({ highlightCode } = await import('./highlightCode'));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const requests = (worker: StandInWorker) => worker.posted.filter((message) => 'code' in message);

describe('highlightCode', () => {
  it('starts one module worker and matches answers to requests by id', async () => {
    const first = highlightCode('a', 'ts', 'rose-pine');
    const second = highlightCode('b', 'py', 'rose-pine-dawn');
    expect(StandInWorker.made).toHaveLength(1);
    const worker = StandInWorker.made[0]!;
    expect(worker.url.pathname).toMatch(/highlight\.worker\.ts$/);
    expect(worker.options.type).toBe('module');
    expect(requests(worker)).toEqual([
      { id: 1, code: 'a', language: 'ts', theme: 'rose-pine' },
      { id: 2, code: 'b', language: 'py', theme: 'rose-pine-dawn' },
    ]);
    worker.answer(2, '<pre>b</pre>');
    worker.answer(1, null);
    worker.answer(7, '<pre>unknown</pre>');
    expect(await second.result).toBe('<pre>b</pre>');
    expect(await first.result).toBeNull();
  });

  it('gives null at once for code over 50,000 characters, without a worker', async () => {
    expect(await highlightCode('x'.repeat(50_001), 'ts', 'rose-pine').result).toBeNull();
    expect(StandInWorker.made).toHaveLength(0);
    highlightCode('x'.repeat(50_000), 'ts', 'rose-pine');
    expect(StandInWorker.made).toHaveLength(1);
  });

  it('cancels: the result gives null, a late answer is dropped and the worker may skip it', async () => {
    const request = highlightCode('a', 'ts', 'rose-pine');
    request.cancel();
    expect(await request.result).toBeNull();
    const worker = StandInWorker.made[0]!;
    expect(worker.posted.at(-1)).toEqual({ cancel: 1 });
    worker.answer(1, '<pre>late</pre>');
    expect(await request.result).toBeNull();
  });

  it('replaces a worker that times out; its pending blocks stay plain', async () => {
    const slow = highlightCode('a', 'ts', 'rose-pine');
    const queued = highlightCode('b', 'ts', 'rose-pine');
    const stuck = StandInWorker.made[0]!;
    vi.advanceTimersByTime(9_999);
    expect(stuck.terminated).toBe(false);
    vi.advanceTimersByTime(1);
    expect(stuck.terminated).toBe(true);
    expect(await slow.result).toBeNull();
    expect(await queued.result).toBeNull();

    const next = highlightCode('c', 'ts', 'rose-pine');
    expect(StandInWorker.made).toHaveLength(2);
    const fresh = StandInWorker.made[1]!;
    expect(requests(fresh)).toEqual([{ id: 3, code: 'c', language: 'ts', theme: 'rose-pine' }]);
    fresh.answer(3, '<pre>c</pre>');
    expect(await next.result).toBe('<pre>c</pre>');
  });

  it('an answer in time clears the timer', async () => {
    const request = highlightCode('a', 'ts', 'rose-pine');
    const worker = StandInWorker.made[0]!;
    worker.answer(1, '<pre>a</pre>');
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(20_000);
    expect(worker.terminated).toBe(false);
    expect(await request.result).toBe('<pre>a</pre>');
  });

  it('after a worker error every pending request gives null and the next one starts a new worker', async () => {
    const first = highlightCode('a', 'ts', 'rose-pine');
    const second = highlightCode('b', 'ts', 'rose-pine');
    const broken = StandInWorker.made[0]!;
    broken.onerror?.({});
    expect(broken.terminated).toBe(true);
    expect(await first.result).toBeNull();
    expect(await second.result).toBeNull();
    highlightCode('c', 'ts', 'rose-pine');
    expect(StandInWorker.made).toHaveLength(2);
  });
});

describe('kept markup and code highlighted ahead', () => {
  let client: typeof import('./highlightCode');
  beforeEach(async () => {
    client = await import('./highlightCode');
  });

  it('keeps an answer by code, language and theme, and answers the same request from it', async () => {
    const first = client.highlightCode('a', 'ts', 'rose-pine');
    const worker = StandInWorker.made[0]!;
    worker.answer(1, '<pre>a</pre>');
    await first.result;
    expect(client.highlightedBefore('a', 'ts', 'rose-pine')).toBe('<pre>a</pre>');
    for (const [code, language, theme] of [
      ['a', 'ts', 'rose-pine-dawn'],
      ['a', 'py', 'rose-pine'],
      ['b', 'ts', 'rose-pine'],
    ])
      expect(client.highlightedBefore(code!, language!, theme!)).toBeUndefined();
    expect(await client.highlightCode('a', 'ts', 'rose-pine').result).toBe('<pre>a</pre>');
    expect(requests(worker)).toHaveLength(1);
  });

  it('keeps neither a null answer nor a cancelled one', async () => {
    const plain = client.highlightCode('a', 'ts', 'rose-pine');
    StandInWorker.made[0]!.answer(1, null);
    await plain.result;
    const cancelled = client.highlightCode('b', 'ts', 'rose-pine');
    cancelled.cancel();
    StandInWorker.made[0]!.answer(2, '<pre>b</pre>');
    await cancelled.result;
    expect(client.highlightedBefore('a', 'ts', 'rose-pine')).toBeUndefined();
    expect(client.highlightedBefore('b', 'ts', 'rose-pine')).toBeUndefined();
  });

  it('highlights ahead one block at a time, only while no drawn block waits', async () => {
    const drawn = client.highlightCode('shown', 'ts', 'rose-pine');
    client.highlightAhead('later 1', 'ts', 'rose-pine');
    client.highlightAhead('later 2', 'py', 'rose-pine');
    const worker = StandInWorker.made[0]!;
    expect(requests(worker).map((request) => request.code)).toEqual(['shown']);
    worker.answer(1, '<pre>shown</pre>');
    await drawn.result;
    await vi.waitFor(() => expect(requests(worker).map((request) => request.code)).toEqual(['shown', 'later 1']));
    worker.answer(requests(worker)[1]!.id, '<pre>later 1</pre>');
    await vi.waitFor(() => expect(requests(worker).map((request) => request.code)).toEqual(['shown', 'later 1', 'later 2']));
    worker.answer(requests(worker)[2]!.id, '<pre>later 2</pre>');
    await vi.waitFor(() => expect(client.highlightedBefore('later 2', 'py', 'rose-pine')).toBe('<pre>later 2</pre>'));
    // Code with markup already is not asked for again.
    client.highlightAhead('later 1', 'ts', 'rose-pine');
    await Promise.resolve();
    expect(requests(worker)).toHaveLength(3);
  });
});
