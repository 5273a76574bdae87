// The conversation view in the real window under a long reply and a long scroll, each beside its
// floor in the same page, in alternating rounds.
//
// Streaming: 2,000 text deltas at 200 a second (10 s) stream into a conversation of 999 stored
// rows (998 shown, 50 of them with a code block). Its floor: the same rows as plain text in a
// plain list, with the same reply from the same backend appended to its last item. Each round
// streams into a conversation of its own. Targets: main-thread time within 1.25x of the floor's,
// and the longest frame within 1.25x of the floor's longest.
//
// Scrolling: the conversation scrolled from its end to its start, 400 px a frame. Its floor: the
// same rows as the view drew them, copied into a static list (no script, nothing virtualised), so
// that both scroll the same length past the same content; the plain-text list is scrolled too and
// shown beside them, not held to a limit (its rows are shorter and unformatted). The first round
// draws most rows for the first time; later rounds draw them again. Targets: main-thread time
// within 1.5x of the static list's, and the 95th-percentile frame within 1.25x of its.
//
// Each ratio is the median of the rounds' ratios (support/rounds): five rounds of streaming, after
// one that warms the engine up and is only printed, and three of scrolling. A longest frame is one
// frame, so each streaming round starts just after the engine's own periodic pause, which takes
// the page's thread every 30 s in whichever run it falls (the web process reads the whole of its
// /proc/self/smaps there to check its memory use: 40 to 90 ms), and both its runs end before the
// next one. WebKitGTK has no PerformanceObserver for long tasks (the run prints whether it has),
// so main-thread time is measured by gaps: a message-channel loop takes a turn whenever the page's
// thread is free, and the time between two turns, less the 1 ms resolution of the engine's clock,
// counts as busy; a gap of 50 ms or more is a long task. The loop itself does not delay frames.
// Frame times are the gaps between animation frames. Under xvfb-run.
import { afterAll, expect, it } from 'vitest';
import { buttonNamed, Session } from '../../ui/tests/window/support/driver';
import { FakeGateway } from '../../ui/tests/window/support/gateway';
import { removeTempFolders, tempFolder, waitFor } from '../../ui/tests/window/support/program';
import { installProbe, scrollToStart, type Figures } from './support/frameProbe';
import { startHarness } from './support/harness';
import { report, type Round } from './support/rounds';

afterAll(removeTempFolders);

const streamWarmUp = 1;
const streamRounds = 5;
const scrollRounds = 3;
const storedReplies = 499; // 998 rows, and the project's environment row
const storedRows = 999;
const codeEvery = 10; // 50 replies with a code block
const deltas = 2000;
const rate = 200;
const streamAllowed = 1.25;
const longestFrameAllowed = 1.25;
const scrollAllowed = 1.5;
const scrollFrameAllowed = 1.25;
const scrollStep = 400; // pixels a frame
const model = { id: 'fake-model', name: 'Fake Model' };
const firstQuestion = (conversation: number) => `Stream benchmark ${conversation + 1}: how is the parser laid out?`;
const question = 'Walk me through the whole change once more.';
const streamPieces = ['The ', 'reply ', 'keeps ', 'going ', 'with ', 'more ', 'words, ', '`code`, ', 'and ', '**bold** ', 'text.', '\n\n'];

function storedReply(index: number): string[] {
  const pieces = [
    `Answer ${index}: the change touches **${(index % 7) + 1} files**. First read the module and note where the state lives.`,
    ' Then move the loop into its own function, so that it can be tested alone.',
    '\n\n- keep the names\n- run the tests\n- write down what changed',
  ];
  if (index % codeEvery === 0)
    pieces.push(
      `\n\n\`\`\`ts\nexport function step${index}(items: number[]): number {\n  let total = 0;\n` +
        '  for (const item of items) {\n    if (item % 2 === 0) total += item;\n    else total -= item;\n  }\n' +
        '  return total;\n}\n```\n',
    );
  pieces.push('\n\nThat is all for this step.');
  return pieces;
}

// Stores one conversation a round through the harness, against the same fake gateway, in a
// project (so that the first reply also stores the project's environment row: 999 rows in all,
// the most a conversation may hold when a reply starts), and an empty conversation a round for
// the floor's reply.
async function storeConversations(home: string, project: string, gateway: FakeGateway) {
  const { call, end } = startHarness({ HOME: home, LUMAVELL_TEST_PICK: project, ...gateway.env() });

  await call('list_models');
  const { id: projectId } = await call('add_project');
  const stored: { conversationId: string; floorId: string }[] = [];
  let channel = 0;
  for (let round = 0; round < streamWarmUp + streamRounds; round += 1) {
    const conversation = await call('create_conversation', { projectId });
    const floor = await call('create_conversation', { projectId });
    for (let index = 0; index < storedReplies; index += 1) {
      await gateway.text(storedReply(index));
      const text = index === 0 ? firstQuestion(round) : `Question ${index}: what comes next in step ${index}?`;
      await call('send_message', { conversationId: conversation.id, text, model: model.id, onEvent: { $channel: (channel += 1) } });
    }
    const rows = (await call('list_messages', { conversationId: conversation.id })).length;
    if (rows !== storedRows) throw new Error(`the conversation holds ${rows} rows, not ${storedRows}`);
    stored.push({ conversationId: conversation.id as string, floorId: floor.id as string });
  }
  await end();
  return stored;
}

// In the page: waits for the engine's periodic pause on the page's thread, a timer that fires 30 ms
// or more late, and answers how long it waited; after 35 s it stops waiting.
const afterEnginePause = async () => {
  const started = performance.now();
  return new Promise<number>((resolve) => {
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      if (now - last >= 35 || now - started > 35_000) resolve(Math.round(now - started));
      else {
        last = now;
        setTimeout(tick, 5);
      }
    };
    setTimeout(tick, 5);
  });
};

// In the page: the question sent from the composer, measured until the reply has ended and the
// view has settled.
const replyInView = async (text: string) => {
  const w = window as any;
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const field = document.getElementById('message') as HTMLTextAreaElement;
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await pause(100);
  w.__probe.start();
  document.querySelector<HTMLButtonElement>('button[aria-label="Send message"]')!.click();
  const start = Date.now();
  while (!document.querySelector('.stream-status')) {
    if (Date.now() - start > 20000) throw new Error('the reply did not start');
    await pause(20);
  }
  while (document.querySelector('.stream-status') || !document.querySelector('button[aria-label="Send message"]')) await pause(20);
  await pause(1000);
  const rows = document.querySelectorAll('[aria-label="Assistant response"]');
  return w.__probe.stop(rows[rows.length - 1]?.textContent?.length ?? 0);
};

// In the page: the floor's plain list over the message list, holding the same rows as text.
const showPlainList = async (conversationId: string, text: string) => {
  const w = window as any;
  const ipc = w.__LUMAVELL_IPC__;
  const rows = (await ipc.invoke('list_messages', { conversationId })) as Array<{ role: string; content: string }>;
  const shown = rows.filter((row) => row.role === 'user' || row.role === 'assistant').slice(0, 998);
  const list = document.createElement('ul');
  list.className = 'plain-floor';
  w.__overView(list);
  Object.assign(list.style, {
    overflowY: 'auto',
    margin: '0',
    padding: '0 8px',
    listStyle: 'none',
    whiteSpace: 'pre-wrap',
    background: 'var(--background)',
    color: 'var(--foreground)',
    font: '14px/1.8 var(--font-ui)',
  });
  for (const row of [...shown, { role: 'user', content: text }, { role: 'assistant', content: '' }]) {
    const item = document.createElement('li');
    item.style.padding = '12px 0';
    item.textContent = row.content;
    list.append(item);
  }
  document.body.append(list);
  list.scrollTop = list.scrollHeight;
  return shown.length + 2;
};

const removePlainList = async () => document.querySelector('.plain-floor')?.remove();

// In the page: copies of the view's rows as drawn, kept by index as they appear.
const collectRows = async () => {
  const w = window as any;
  const kept = new Map<number, Node>();
  const inner = document.querySelector('.message-list-inner')!;
  const keep = () => {
    for (const row of inner.querySelectorAll<HTMLElement>('.virtual-message')) {
      const index = Number(row.dataset.index);
      if (!kept.has(index)) kept.set(index, row.cloneNode(true));
    }
  };
  keep();
  w.__collector = new MutationObserver(keep);
  w.__collector.observe(inner, { childList: true });
  w.__keptRows = kept;
};

// In the page: a static list of the kept copies, in a box like the view's and over it; answers
// how many rows it holds.
const makeStaticList = async () => {
  const w = window as any;
  w.__collector.disconnect();
  const kept: Map<number, Node> = w.__keptRows;
  const view = document.querySelector<HTMLElement>('.message-list')!;
  const list = view.cloneNode(false) as HTMLElement;
  list.classList.add('static-floor');
  const inner = document.createElement('div');
  inner.className = 'message-list-inner';
  for (const index of [...kept.keys()].sort((a, b) => a - b)) inner.append(kept.get(index)!);
  list.append(inner);
  w.__overView(list);
  list.style.display = 'none';
  document.body.append(list);
  return kept.size;
};

const showStaticList = async (shown: boolean) => {
  document.querySelector<HTMLElement>('.static-floor')!.style.display = shown ? '' : 'none';
};

// In the page: the list back at its end, after the frames a user's scroll would take.
const scrollToEnd = async (selector: string) => {
  const list = document.querySelector<HTMLElement>(selector)!;
  for (let frame = 0; frame < 120; frame += 1) {
    list.scrollTop = list.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
};

// In the page: the same reply from the backend, appended to the plain list's last item.
const replyInPlainList = async (conversationId: string, text: string, model: string) => {
  const w = window as any;
  const ipc = w.__LUMAVELL_IPC__;
  const list = document.querySelector<HTMLElement>('.plain-floor')!;
  const target = list.lastElementChild!;
  const shown = target.appendChild(document.createTextNode(''));
  let scheduled = false;
  const channel = new ipc.Channel((event: { type: string; text?: string }) => {
    if (event.type !== 'delta' || !event.text) return;
    shown.appendData(event.text);
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      list.scrollTop = list.scrollHeight;
    });
  });
  w.__probe.start();
  await ipc.invoke('send_message', { conversationId, text, model, onEvent: channel });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return w.__probe.stop(target.textContent?.length ?? 0);
};

const ms = (value: number) => value.toFixed(1).padStart(8);
const row = (label: string, f: Figures) =>
  `${label.padEnd(26)}${f.seconds.toFixed(1).padStart(6)} s ${String(f.frames).padStart(6)} ${ms(f.medianFrame)} ${ms(f.p95Frame)} ${ms(
    f.longestFrame,
  )} ${String(f.framesOver).padStart(5)} ${ms(f.busy)} ${String(f.longTasks).padStart(5)} ${ms(f.longTaskTime)}`;
const heading = `${''.padEnd(26)}  time  frames   median      p95  longest  >50ms  busy(ms) long   long(ms)`;

// The project's group in the sidebar shows its five latest conversations until "Show more".
async function openConversation(session: Session, title: string) {
  const shown = await session.driver.findElements(buttonNamed(title));
  if (shown.length === 0) await (await session.button('Show more')).click();
  await (await session.button(title)).click();
}

const figure = (rounds: { program: Figures; floor: Figures }[], value: (figures: Figures) => number): Round[] =>
  rounds.map((round) => ({ program: value(round.program), floor: value(round.floor) }));

it('streams a long reply into 999 rows and scrolls them, each beside its floor', async () => {
  const gateway = await FakeGateway.start();
  const home = tempFolder('lumavell-bench-');
  let session: Session | undefined;
  try {
    await gateway.models([model]);
    const stored = await storeConversations(home, tempFolder('lumavell-bench-project-'), gateway);

    session = await Session.start(home, gateway.env());
    await session.driver.manage().setTimeouts({ script: 300_000 });
    await session.page(installProbe);

    const streaming: { program: Figures; floor: Figures }[] = [];
    const warmUp: { program: Figures; floor: Figures }[] = [];
    const waited: number[] = [];
    for (const [round, { conversationId, floorId }] of stored.entries()) {
      await openConversation(session, firstQuestion(round));
      await session.text(firstQuestion(round));
      await session.text('That is all for this step.');
      const field = await session.field('Message');
      await waitFor('the composer', () => field.isEnabled());
      await gateway.stream(deltas, rate, streamPieces);
      waited.push(await session.page<number>(afterEnginePause));
      const program = await session.page<Figures>(replyInView, question);
      await session.page<number>(showPlainList, conversationId, question);
      await gateway.stream(deltas, rate, streamPieces);
      const floor = await session.page<Figures>(replyInPlainList, floorId, question, model.id);
      await session.page(removePlainList);
      (round < streamWarmUp ? warmUp : streaming).push({ program, floor });
    }

    // The last conversation streamed into is scrolled: its rows are copied as the view draws them
    // in the first round, and the copies make the static list.
    const last = stored.at(-1)!;
    const scrolling: { program: Figures; floor: Figures; plain: Figures }[] = [];
    let staticRows = 0;
    let plainRows = 0;
    for (let round = 0; round < scrollRounds; round += 1) {
      if (round === 0) await session.page(collectRows);
      const program = await session.page<Figures>(scrollToStart, '.message-list', scrollStep);
      if (round === 0) staticRows = await session.page<number>(makeStaticList);
      await session.page(scrollToEnd, '.message-list');
      await session.page(showStaticList, true);
      const floor = await session.page<Figures>(scrollToStart, '.static-floor', scrollStep);
      await session.page(showStaticList, false);
      plainRows = await session.page<number>(showPlainList, last.conversationId, '');
      const plain = await session.page<Figures>(scrollToStart, '.plain-floor', scrollStep);
      await session.page(removePlainList);
      scrolling.push({ program, floor, plain });
    }

    const longTaskEntries = await session.page<boolean>(async () =>
      Boolean((globalThis as any).PerformanceObserver?.supportedEntryTypes?.includes('longtask')),
    );
    console.log(
      [
        `long-task entries ${longTaskEntries ? 'supported' : 'not supported'} by this engine; main-thread time by the gap method`,
        `a reply of ${deltas} deltas at ${rate}/s into ${storedRows} rows (998 shown, ${Math.ceil(storedReplies / codeEvery)} code blocks), ` +
          `${streaming[0]!.program.text} characters rendered (floor: ${streaming[0]!.floor.text} of raw text)`,
        `each round started ${waited.map((ms) => `${(ms / 1000).toFixed(1)} s`).join(', ')} after the page was ready, just after the engine's pause`,
        heading,
        ...warmUp.flatMap(({ program, floor }) => [row('warm-up: view', program), row('  floor: plain list', floor)]),
        ...streaming.flatMap(({ program, floor }, round) => [row(`round ${round + 1}: view`, program), row('  floor: plain list', floor)]),
        `scrolling end to end, ${scrollStep} px a frame: the view ${scrolling[0]!.program.text} px, its ${staticRows} rows copied ` +
          `${scrolling[0]!.floor.text} px, the ${plainRows} rows as plain text ${scrolling[0]!.plain.text} px` +
          (scrolling.every(({ program, floor, plain }) => program.reached && floor.reached && plain.reached) ? '' : '; the start NOT reached within 240 s'),
        heading,
        ...scrolling.flatMap(({ program, floor, plain }, round) => [
          row(`round ${round + 1}: view`, program),
          row('  floor: static copy', floor),
          row('  plain-text list', plain),
        ]),
      ].join('\n'),
    );
    const ratios = [
      report({ title: 'streaming, main-thread time', program: 'view', floor: 'plain list', unit: 'ms', allowed: streamAllowed }, figure(streaming, (f) => f.busy)),
      report({ title: 'streaming, longest frame', program: 'view', floor: 'plain list', unit: 'ms', allowed: longestFrameAllowed }, figure(streaming, (f) => f.longestFrame)),
      report({ title: 'scrolling, main-thread time', program: 'view', floor: 'static copy', unit: 'ms', allowed: scrollAllowed }, figure(scrolling, (f) => f.busy)),
      report({ title: 'scrolling, 95th-percentile frame', program: 'view', floor: 'static copy', unit: 'ms', allowed: scrollFrameAllowed }, figure(scrolling, (f) => f.p95Frame)),
    ];
    report(
      { title: 'scrolling, main-thread time beside the plain-text list', program: 'view', floor: 'plain-text list', unit: 'ms' },
      scrolling.map(({ program, plain }) => ({ program: program.busy, floor: plain.busy })),
    );
    expect(ratios[0]).toBeLessThanOrEqual(streamAllowed);
    expect(ratios[1]).toBeLessThanOrEqual(longestFrameAllowed);
    expect(ratios[2]).toBeLessThanOrEqual(scrollAllowed);
    expect(ratios[3]).toBeLessThanOrEqual(scrollFrameAllowed);
  } finally {
    await session?.stop();
    await gateway.stop();
  }
});
