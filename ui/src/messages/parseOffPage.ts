// The page's side of the Markdown worker: blocks too large to parse on the page thread are
// parsed there, one at a time and in order. A parse that runs out of time stops the worker (it is
// stuck in that text; the next request starts a new one) and its text, and every longer text that
// begins with it, is shown plain. Answers are kept for a while, so a row scrolled back into view
// draws at once. Blocks of rows not drawn yet may be parsed there ahead, many to a message, when
// the worker has nothing else to do.
import type { Root } from 'mdast';
import { KeptByText } from './keptByText';
import type { ParseAnswer, ParseRequest, PrefetchAnswer, PrefetchRequest } from './markdownProtocol';

export const parseTimeout = 5_000;
export const keptAnswers = 8192;
const keptCharacters = 4 * 1024 * 1024;
const keptCostly = 16;
// Texts of one message of blocks parsed ahead.
const prefetchCharacters = 64 * 1024;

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

interface Prefetch {
  id: number;
  texts: string[];
  told: (OnParsed | undefined)[];
}

let worker: Worker | null = null;
let nextId = 0;
let running: { job: Job | Prefetch; timer: ReturnType<typeof setTimeout> } | null = null;
const queue: Job[] = [];
// Texts to parse ahead, in the order asked, each with what to tell of its tree; each is taken only
// when no block waits to be drawn.
export type OnParsed = (text: string, tree: Root) => void;
const ahead: { text: string; parsed?: OnParsed }[] = [];
const aheadAsked = new Set<string>();

const answers = new KeptByText<Parsed>(keptAnswers, keptCharacters);
// Texts whose parse ran out of time, newest last.
const costly: string[] = [];

function keep(parsed: Parsed): void {
  if (!answers.has(parsed.text)) answers.set(parsed.text, parsed);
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
  started.onmessage = (event: MessageEvent<ParseAnswer | PrefetchAnswer>) => {
    const answer = event.data;
    if (running?.job.id !== answer.id) return;
    if ('trees' in answer) settleAhead(answer.trees);
    else settle(answer.tree);
  };
  // A worker that cannot run answers nothing: what it was asked is shown plain.
  started.onerror = () => {
    if (worker !== started) return;
    started.terminate();
    worker = null;
    if (running) settleAny(null);
  };
  return started;
}

// Ends the running request with this tree, or with none for every text it held.
function settleAny(tree: Root | null): void {
  if (running && 'texts' in running.job) settleAhead(running.job.texts.map(() => tree));
  else settle(tree);
}

function settle(tree: Root | null): void {
  const { job, timer } = running!;
  clearTimeout(timer);
  running = null;
  const { text, finish } = job as Job;
  const parsed = { text, tree };
  keep(parsed);
  finish(parsed);
  next();
}

// Texts parsed ahead are kept only with a tree: one shown plain is parsed again when drawn.
function settleAhead(trees: (Root | null)[]): void {
  const { job, timer } = running!;
  clearTimeout(timer);
  running = null;
  const { texts, told } = job as Prefetch;
  texts.forEach((text, index) => {
    aheadAsked.delete(text);
    const tree = trees[index];
    if (!tree) return;
    keep({ text, tree });
    told[index]?.(text, tree);
  });
  next();
}

function outOfTime(): void {
  worker?.terminate();
  worker = null;
  const { job } = running!;
  if ('text' in job) {
    costly.push(job.text);
    if (costly.length > keptCostly) costly.shift();
  }
  settleAny(null);
}

// The next texts to parse ahead that are not known yet, as many as one message holds.
function takeAhead(id: number): Prefetch {
  const taken: Prefetch = { id, texts: [], told: [] };
  let characters = 0;
  while (ahead.length > 0 && characters < prefetchCharacters) {
    const { text, parsed } = ahead.shift()!;
    const known = parsedBefore(text);
    if (known) {
      aheadAsked.delete(text);
      if (known.tree) parsed?.(text, known.tree);
      continue;
    }
    taken.texts.push(text);
    taken.told.push(parsed);
    characters += text.length;
  }
  return taken;
}

function next(): void {
  if (running) return;
  const job = queue.shift();
  if (!job) {
    const prefetch = takeAhead(nextId + 1);
    if (prefetch.texts.length === 0) return;
    nextId = prefetch.id;
    worker ??= startWorker();
    running = { job: prefetch, timer: setTimeout(outOfTime, parseTimeout) };
    const request: PrefetchRequest = { id: prefetch.id, texts: prefetch.texts };
    worker.postMessage(request);
    return;
  }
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

// Asks for these texts to be parsed ahead, after everything asked before; `parsed` hears of each
// tree. Texts already asked for are skipped; a text known already is told of at once.
export function parseAhead(texts: readonly string[], parsed?: OnParsed): void {
  if (typeof Worker === 'undefined') return;
  for (const text of texts) {
    if (aheadAsked.has(text)) continue;
    const known = parsedBefore(text);
    if (known) {
      if (known.tree) parsed?.(text, known.tree);
      continue;
    }
    aheadAsked.add(text);
    ahead.push({ text, parsed });
  }
  next();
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
