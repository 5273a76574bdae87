// The page's side of the highlight worker: one worker at a time, started by the first request
// that needs it, and requests matched to answers by id. A worker that fails or takes too long is
// stopped; its pending requests give null and the next request starts a new worker. The markup of
// each answer is kept by its code, language and theme, so a block drawn again shows it at once.
import type { HighlightAnswer, HighlightMessage } from './highlightProtocol';
import { KeptByText } from './keptByText';

export const highlightLimit = 50_000;
export const highlightTimeout = 10_000;

export interface Highlighting {
  // The highlighted markup, or null when the code stays plain.
  result: Promise<string | null>;
  // Abandons the request; its result then gives null.
  cancel(): void;
}

interface Pending {
  finish(html: string | null): void;
}

const kept = new KeptByText<string>(512, 4 * 1024 * 1024);
const keyOf = (code: string, language: string, theme: string) => `${theme}\u0000${language}\u0000${code}`;

// The markup an earlier request gave for the same code, language and theme.
export function highlightedBefore(code: string, language: string, theme: string): string | undefined {
  return kept.get(keyOf(code, language, theme));
}

let worker: Worker | null = null;
let nextId = 0;
const pending = new Map<number, Pending>();

// Every pending request gives null and the worker is stopped and forgotten.
function dropWorker(): void {
  const stopped = worker;
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  stopped?.terminate();
  for (const request of waiting) request.finish(null);
}

function startWorker(): Worker {
  const started = new Worker(new URL('./highlight.worker.ts', import.meta.url), { type: 'module', name: 'highlight' });
  started.onmessage = (event: MessageEvent<HighlightAnswer>) => {
    const request = pending.get(event.data.id);
    if (!request) return;
    pending.delete(event.data.id);
    request.finish(event.data.html);
  };
  started.onerror = () => {
    if (worker === started) dropWorker();
  };
  return started;
}

export function highlightCode(code: string, language: string, theme: string): Highlighting {
  const id = ++nextId;
  if (code.length > highlightLimit) return { result: Promise.resolve(null), cancel() {} };
  const known = highlightedBefore(code, language, theme);
  if (known !== undefined) return { result: Promise.resolve(known), cancel() {} };
  worker ??= startWorker();
  const current = worker;
  let resolve!: (html: string | null) => void;
  const result = new Promise<string | null>((done) => (resolve = done));
  // A worker that has not answered in time may be stuck: it is replaced.
  const timer = setTimeout(() => {
    if (pending.has(id)) dropWorker();
  }, highlightTimeout);
  pending.set(id, {
    finish(html) {
      clearTimeout(timer);
      resolve(html);
      queueMicrotask(nextAhead);
    },
  });
  const key = keyOf(code, language, theme);
  void result.then((html) => {
    if (html !== null) kept.set(key, html);
  });
  const request: HighlightMessage = { id, code, language, theme };
  current.postMessage(request);
  return {
    result,
    cancel() {
      const request = pending.get(id);
      if (!request) return;
      pending.delete(id);
      request.finish(null);
      const cancel: HighlightMessage = { cancel: id };
      current.postMessage(cancel);
    },
  };
}

// Code of blocks not drawn yet, highlighted one at a time while nothing drawn waits for markup.
const aheadLimit = 1024;
const ahead: { code: string; language: string; theme: string }[] = [];
let aheadRunning = false;

function nextAhead(): void {
  if (aheadRunning || pending.size > 0) return;
  for (let next = ahead.shift(); next; next = ahead.shift()) {
    const { code, language, theme } = next;
    if (highlightedBefore(code, language, theme) !== undefined) continue;
    aheadRunning = true;
    void highlightCode(code, language, theme).result.then(() => {
      aheadRunning = false;
      nextAhead();
    });
    return;
  }
}

// Asks for markup to be made ahead of the block being drawn, after everything asked before.
export function highlightAhead(code: string, language: string, theme: string): void {
  if (typeof Worker === 'undefined' || ahead.length >= aheadLimit) return;
  if (code.length > highlightLimit || highlightedBefore(code, language, theme) !== undefined) return;
  ahead.push({ code, language, theme });
  nextAhead();
}
