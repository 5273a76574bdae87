// The page's side of the Markdown worker: blocks too large to parse on the page thread are
// parsed there, one at a time and in order. A parse that runs out of time stops the worker (it is
// stuck in that text; the next request starts a new one) and its text, and every longer text that
// begins with it, is shown plain. Answers are kept for a while, so a row scrolled back into view
// draws at once.
import type { Root } from 'mdast';
import type { ParseAnswer, ParseRequest } from './markdownProtocol';

export const parseTimeout = 5_000;
const keptAnswers = 64;
const keptCharacters = 8 * 1024 * 1024;
const keptCostly = 16;

export interface Parsed {
  text: string;
  // null: shown as plain text.
  tree: Root | null;
}

export interface Parsing {
  result: Promise<Parsed>;
  // Abandons the request; its result then gives a plain text.
  cancel(): void;
}

interface Job {
  id: number;
  text: string;
  finish(parsed: Parsed): void;
}

let worker: Worker | null = null;
let nextId = 0;
let running: { job: Job; timer: ReturnType<typeof setTimeout> } | null = null;
const queue: Job[] = [];

// Answers by text, oldest first.
const answers = new Map<string, Parsed>();
let answeredCharacters = 0;
// Texts whose parse ran out of time, newest last.
const costly: string[] = [];

function keep(parsed: Parsed): void {
  if (answers.has(parsed.text)) return;
  answers.set(parsed.text, parsed);
  answeredCharacters += parsed.text.length;
  for (const [text] of answers) {
    if (answers.size <= keptAnswers && answeredCharacters <= keptCharacters) break;
    answers.delete(text);
    answeredCharacters -= text.length;
  }
}

// The kept answer for this text, or a plain one when a text it begins with ran out of time.
export function parsedBefore(text: string): Parsed | undefined {
  const answer = answers.get(text);
  if (answer) return answer;
  if (costly.some((start) => text.startsWith(start))) return { text, tree: null };
  return undefined;
}

function startWorker(): Worker {
  const started = new Worker(new URL('./markdown.worker.ts', import.meta.url), { type: 'module', name: 'markdown' });
  started.onmessage = (event: MessageEvent<ParseAnswer>) => {
    if (running?.job.id === event.data.id) settle(event.data.tree);
  };
  // A worker that cannot run answers nothing: what it was asked is shown plain.
  started.onerror = () => {
    if (worker !== started) return;
    started.terminate();
    worker = null;
    if (running) settle(null);
  };
  return started;
}

function settle(tree: Root | null): void {
  const { job, timer } = running!;
  clearTimeout(timer);
  running = null;
  const parsed = { text: job.text, tree };
  keep(parsed);
  job.finish(parsed);
  next();
}

function outOfTime(): void {
  worker?.terminate();
  worker = null;
  costly.push(running!.job.text);
  if (costly.length > keptCostly) costly.shift();
  settle(null);
}

function next(): void {
  if (running) return;
  const job = queue.shift();
  if (!job) return;
  const known = parsedBefore(job.text);
  if (known) {
    job.finish(known);
    next();
    return;
  }
  worker ??= startWorker();
  running = { job, timer: setTimeout(outOfTime, parseTimeout) };
  const request: ParseRequest = { id: job.id, text: job.text };
  worker.postMessage(request);
}

export function parseOffPage(text: string): Parsing {
  const known = parsedBefore(text);
  if (known) return { result: Promise.resolve(known), cancel() {} };
  // Where there are no workers (a test's document), the block stays plain.
  if (typeof Worker === 'undefined') return { result: Promise.resolve({ text, tree: null }), cancel() {} };
  let resolve!: (parsed: Parsed) => void;
  const result = new Promise<Parsed>((done) => (resolve = done));
  const job: Job = { id: ++nextId, text, finish: resolve };
  queue.push(job);
  next();
  return {
    result,
    cancel() {
      const waiting = queue.indexOf(job);
      if (waiting >= 0) queue.splice(waiting, 1);
      // A parse already running goes on; its answer is kept for the next request of its text.
      job.finish = () => {};
      resolve({ text, tree: null });
    },
  };
}
