// The Markdown worker's client against a stand-in worker: one parse at a time, answers kept,
// a parse out of time stops the worker and leaves its text and longer ones plain.
import type { Root } from 'mdast';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { standInWorker } from '../../tests/support/standInWorker';
import type { ParseRequest } from './markdownProtocol';

const StandInWorker = standInWorker<ParseRequest>('tree');
type StandInWorker = InstanceType<typeof StandInWorker>;

const tree = (value: string): Root => ({ type: 'root', children: [{ type: 'paragraph', children: [{ type: 'text', value }] }] });

let client: typeof import('./parseOffPage');

beforeEach(async () => {
  vi.useFakeTimers();
  StandInWorker.made = [];
  vi.stubGlobal('Worker', StandInWorker);
  vi.resetModules();
  client = await import('./parseOffPage');
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const texts = (worker: StandInWorker) => worker.posted.map((request) => request.text);

describe('parseOffPage', () => {
  it('starts one module worker and asks it one text at a time, in order', async () => {
    const first = client.parseOffPage('one');
    const second = client.parseOffPage('two');
    expect(StandInWorker.made).toHaveLength(1);
    const worker = StandInWorker.made[0]!;
    expect(worker.url.pathname).toMatch(/markdown\.worker\.ts$/);
    expect(worker.options.type).toBe('module');
    expect(texts(worker)).toEqual(['one']);
    worker.answer(7, tree('stray'));
    worker.answer(worker.posted[0]!.id, tree('one'));
    expect(await first.result).toEqual({ text: 'one', tree: tree('one') });
    expect(texts(worker)).toEqual(['one', 'two']);
    worker.answer(worker.posted[1]!.id, null);
    expect(await second.result).toEqual({ text: 'two', tree: null });
  });

  it('keeps answers, so the same text is answered at once', async () => {
    const first = client.parseOffPage('kept');
    StandInWorker.made[0]!.answer(1, tree('kept'));
    await first.result;
    expect(client.parsedBefore('kept')).toEqual({ text: 'kept', tree: tree('kept') });
    expect(await client.parseOffPage('kept').result).toEqual({ text: 'kept', tree: tree('kept') });
    expect(StandInWorker.made[0]!.posted).toHaveLength(1);
  });

  it('stops a worker that runs out of time; that text and longer ones are plain, others start a new worker', async () => {
    const stuck = client.parseOffPage('*_*_');
    const waiting = client.parseOffPage('other');
    const [worker] = StandInWorker.made;
    vi.advanceTimersByTime(client.parseTimeout);
    expect(await stuck.result).toEqual({ text: '*_*_', tree: null });
    expect(worker!.terminated).toBe(true);
    expect(StandInWorker.made).toHaveLength(2);
    const fresh = StandInWorker.made[1]!;
    expect(texts(fresh)).toEqual(['other']);
    fresh.answer(fresh.posted[0]!.id, tree('other'));
    expect(await waiting.result).toEqual({ text: 'other', tree: tree('other') });

    expect(await client.parseOffPage('*_*_*_*_ and more').result).toEqual({ text: '*_*_*_*_ and more', tree: null });
    expect(client.parsedBefore('*_*_ grown')).toEqual({ text: '*_*_ grown', tree: null });
    expect(texts(fresh)).toEqual(['other']);
  });

  it('a cancelled request gives a plain text at once; one not yet sent is never sent', async () => {
    const running = client.parseOffPage('running');
    const queued = client.parseOffPage('queued');
    const after = client.parseOffPage('after');
    queued.cancel();
    expect(await queued.result).toEqual({ text: 'queued', tree: null });
    running.cancel();
    expect(await running.result).toEqual({ text: 'running', tree: null });
    const worker = StandInWorker.made[0]!;
    // The cancelled parse already running still ends, and its answer is kept.
    worker.answer(worker.posted[0]!.id, tree('running'));
    expect(client.parsedBefore('running')).toEqual({ text: 'running', tree: tree('running') });
    expect(texts(worker)).toEqual(['running', 'after']);
    worker.answer(worker.posted[1]!.id, tree('after'));
    expect(await after.result).toEqual({ text: 'after', tree: tree('after') });
  });

  it('a worker that fails answers its text plain and the next request starts a new one', async () => {
    const failing = client.parseOffPage('first');
    StandInWorker.made[0]!.onerror?.(new Event('error'));
    expect(await failing.result).toEqual({ text: 'first', tree: null });
    expect(StandInWorker.made[0]!.terminated).toBe(true);
    void client.parseOffPage('second');
    expect(StandInWorker.made).toHaveLength(2);
    expect(texts(StandInWorker.made[1]!)).toEqual(['second']);
  });

  it('forgets the oldest answers past its bound', async () => {
    for (let index = 0; index <= client.keptAnswers; index += 1) {
      const request = client.parseOffPage(`text ${index}`);
      const worker = StandInWorker.made[0]!;
      worker.answer(worker.posted.at(-1)!.id, tree(`text ${index}`));
      await request.result;
    }
    expect(client.parsedBefore('text 0')).toBeUndefined();
    expect(client.parsedBefore('text 1')).toBeDefined();
    expect(client.parsedBefore(`text ${client.keptAnswers}`)).toBeDefined();
  });

  it('without workers, every block stays plain', async () => {
    vi.stubGlobal('Worker', undefined);
    expect(await client.parseOffPage('no worker').result).toEqual({ text: 'no worker', tree: null });
  });
});

describe('parseAhead', () => {
  const batches = (worker: StandInWorker) => (worker.posted as unknown as { id: number; texts?: string[] }[]).filter((request) => request.texts);
  const answerBatch = (worker: StandInWorker, request: { id: number; texts?: string[] }, trees: (Root | null)[]) =>
    worker.onmessage?.({ data: { id: request.id, trees } });

  it('parses texts ahead many to a message, keeps their trees and tells of each', () => {
    const told: string[] = [];
    client.parseAhead(['one', 'two', 'one'], (text) => told.push(text));
    const worker = StandInWorker.made[0]!;
    expect(batches(worker).map((request) => request.texts)).toEqual([['one', 'two']]);
    answerBatch(worker, batches(worker)[0]!, [tree('one'), null]);
    expect(told).toEqual(['one']);
    expect(client.parsedBefore('one')).toEqual({ text: 'one', tree: tree('one') });
    // A text whose parse gave no tree is parsed again when it is drawn.
    expect(client.parsedBefore('two')).toBeUndefined();
    // Known texts are told of at once, without asking the worker.
    client.parseAhead(['one'], (text) => told.push(`again ${text}`));
    expect(told).toEqual(['one', 'again one']);
    expect(worker.posted).toHaveLength(1);
  });

  it('lets a block waiting to be drawn go first', async () => {
    const drawn = client.parseOffPage('first shown');
    client.parseAhead(['ahead']);
    const later = client.parseOffPage('second shown');
    const worker = StandInWorker.made[0]!;
    expect(texts(worker)).toEqual(['first shown']);
    worker.answer(worker.posted[0]!.id, tree('first shown'));
    await drawn.result;
    expect(texts(worker)).toEqual(['first shown', 'second shown']);
    worker.answer(worker.posted[1]!.id, tree('second shown'));
    await later.result;
    expect(batches(worker).map((request) => request.texts)).toEqual([['ahead']]);
  });

  it('drops a batch that runs out of time without marking its texts as costly', async () => {
    client.parseAhead(['slow ahead']);
    const [stuck] = StandInWorker.made;
    vi.advanceTimersByTime(client.parseTimeout);
    expect(stuck!.terminated).toBe(true);
    expect(client.parsedBefore('slow ahead')).toBeUndefined();
    const again = client.parseOffPage('slow ahead');
    const fresh = StandInWorker.made[1]!;
    expect(texts(fresh)).toEqual(['slow ahead']);
    fresh.answer(fresh.posted[0]!.id, tree('slow ahead'));
    expect(await again.result).toEqual({ text: 'slow ahead', tree: tree('slow ahead') });
  });
});
