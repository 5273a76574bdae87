// A long ordinary reply in the real window, opened and scrolled, each beside its floor in the same
// page, in alternating rounds.
//
// The reply: 300 sections of a heading, a paragraph, a list, a table and every fifth a code block,
// about 160 KB in about 1,260 blocks, stored as the one answer of a conversation of its own each
// round (the rounds' texts differ, so no round draws from what another drew).
//
// Opening: from a click on the conversation until the frame showing its last heading is painted.
// Its floor: the same rows as the view drew them once scrolled through, copied into a static list
// (no script, nothing virtualised) in a box like the view's, from its insertion until it is
// painted at its end. Target: the time within 1.5x of the floor's.
//
// Scrolling: from the end to the start, 400 px a frame, half a second after each was put at its
// end; the view draws the parts it has not drawn yet while the page is idle, nearest the view
// first, and any part it comes to at once; the floor scrolls the static copy. Targets: main-thread
// time within 1.5x of the floor's, and the 95th-percentile frame within 1.5x of its (the longest
// frame is printed: a frame in which the view draws parts while idle is longer).
//
// Each ratio is the median of the rounds' ratios (support/rounds) over five rounds, after one that
// warms the engine up and is only printed. Main-thread time is measured by gaps (WebKitGTK has no
// long-task entries): a message-channel loop takes a turn whenever the page's thread is free, and
// the time between two turns, less the 1 ms resolution of the engine's clock, counts as busy.
// Frame times are the gaps between animation frames. Under xvfb-run.
import { afterAll, expect, it } from 'vitest';
import { longReply } from '../../ui/tests/page/long-reply';
import { buttonNamed, Session } from '../../ui/tests/window/support/driver';
import { FakeGateway } from '../../ui/tests/window/support/gateway';
import { removeTempFolders, tempFolder } from '../../ui/tests/window/support/program';
import { installProbe, scrollToStart, type Figures } from './support/frameProbe';
import { startHarness } from './support/harness';
import { report, type Round } from './support/rounds';

afterAll(removeTempFolders);

const warmUp = 1;
const rounds = 5;
const openAllowed = 1.5;
const scrollAllowed = 1.5;
const scrollFrameAllowed = 1.5;
const scrollStep = 400;
const model = { id: 'fake-model', name: 'Fake Model' };
const question = (round: number) => `Long reply ${round + 1}: walk me through the whole change.`;
const replyOf = (round: number) => longReply(300, ` (round ${round + 1})`);
const lastHeading = 'Section 300: the parser once more';

// Stores one conversation a round through the harness, each with its question and long reply.
async function storeConversations(home: string, gateway: FakeGateway): Promise<number> {
  const { call, end } = startHarness({ HOME: home, ...gateway.env() });
  await call('list_models');
  const reply = replyOf(0);
  for (let round = 0; round < warmUp + rounds; round += 1) {
    const conversation = await call('create_conversation', { projectId: null });
    await gateway.text(replyOf(round).match(/[\s\S]{1,4000}/g)!);
    await call('send_message', {
      conversationId: conversation.id,
      text: question(round),
      model: model.id,
      onEvent: { $channel: round + 1 },
    });
  }
  await end();
  return reply.length;
}

// In the page: the time from a click on the conversation until the frame showing the reply's last
// heading is painted (the frame after the one it was drawn in has begun).
const openInView = async (title: string, heading: string) => {
  const button = [...document.querySelectorAll<HTMLButtonElement>('button')].find(
    (candidate) => candidate.getAttribute('aria-label') === title || candidate.textContent?.replace(/\s+/g, ' ').trim() === title,
  )!;
  const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
  await frame();
  const start = performance.now();
  button.click();
  for (;;) {
    await frame();
    const shown = [...document.querySelectorAll('[aria-label="Assistant response"] h2')].some((element) => element.textContent === heading);
    if (shown) break;
    if (performance.now() - start > 30_000) throw new Error('the reply did not open');
  }
  return (await frame()) - start;
};

// In the page: the view's rows drawn to their start by scrolling the list up, then copied, as
// drawn, into a static list over the view (hidden until shown); answers the parts left plain.
const copyRows = async () => {
  const w = window as any;
  const view = document.querySelector<HTMLElement>('.message-list')!;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const kept = new Map<number, Node>();
  const keep = () => {
    for (const row of view.querySelectorAll<HTMLElement>('.virtual-message')) kept.set(Number(row.dataset.index), row.cloneNode(true));
  };
  while (view.scrollTop > 0) {
    view.scrollTop -= 2000;
    await frame();
    await frame();
    keep();
  }
  keep();
  const list = view.cloneNode(false) as HTMLElement;
  list.classList.add('static-floor');
  const inner = document.createElement('div');
  inner.className = 'message-list-inner';
  for (const index of [...kept.keys()].sort((a, b) => a - b)) inner.append(kept.get(index)!);
  list.append(inner);
  w.__floorList = list;
  view.scrollTop = view.scrollHeight;
  await frame();
  return [...inner.querySelectorAll('.markdown-plain')].length;
};

// In the page: the static copy inserted over the view, at its end, until that frame is painted.
const openFloor = async () => {
  const w = window as any;
  const list: HTMLElement = w.__floorList;
  const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
  await frame();
  const start = performance.now();
  w.__overView(list);
  document.body.append(list);
  list.scrollTop = list.scrollHeight;
  await frame();
  return (await frame()) - start;
};

const removeFloor = async () => document.querySelector('.static-floor')?.remove();

const ms = (value: number) => value.toFixed(1).padStart(8);
const row = (label: string, f: Figures) =>
  `${label.padEnd(26)}${f.seconds.toFixed(1).padStart(6)} s ${String(f.frames).padStart(6)} ${ms(f.p95Frame)} ${ms(f.longestFrame)} ${ms(f.busy)}`;
const heading = `${''.padEnd(26)}  time  frames      p95  longest  busy(ms)`;

it('opens a long ordinary reply and scrolls it, each beside its floor', async () => {
  const gateway = await FakeGateway.start();
  const home = tempFolder('lumavell-bench-');
  let session: Session | undefined;
  try {
    await gateway.models([model]);
    const length = await storeConversations(home, gateway);
    session = await Session.start(home, gateway.env());
    await session.driver.manage().setTimeouts({ script: 300_000 });
    await session.page(installProbe);

    const opening: Round[] = [];
    const scrolling: { program: Figures; floor: Figures }[] = [];
    const lines: string[] = [];
    for (let round = 0; round < warmUp + rounds; round += 1) {
      // The sidebar shows the latest conversations first; older ones behind "Show more".
      if ((await session.driver.findElements(buttonNamed(question(round)))).length === 0) await (await session.button('Show more')).click();
      await session.button(question(round));
      const opened = await session.page<number>(openInView, question(round), lastHeading);
      const program = await session.page<Figures>(scrollToStart, '.message-list', scrollStep);
      const plain = await session.page<number>(copyRows);
      if (plain !== 0) throw new Error(`${plain} parts of the reply were still plain once scrolled through`);
      const floorOpened = await session.page<number>(openFloor);
      const floor = await session.page<Figures>(scrollToStart, '.static-floor', scrollStep);
      await session.page(removeFloor);
      const label = round < warmUp ? 'warm-up' : `round ${round + 1 - warmUp}`;
      lines.push(
        `${label}: opened in ${opened.toFixed(1)} ms, the static copy in ${floorOpened.toFixed(1)} ms`,
        row(`  scrolled: view`, program),
        row('  floor: static copy', floor),
      );
      if (!program.reached || !floor.reached) throw new Error('the start was not reached within 120 s');
      if (round >= warmUp) {
        opening.push({ program: opened, floor: floorOpened });
        scrolling.push({ program, floor });
      }
    }
    console.log(
      [
        'main-thread time by the gap method',
        `a reply of ${length} characters in 300 sections, opened at its end and scrolled to its start, ${scrollStep} px a frame`,
        heading,
        ...lines,
      ].join('\n'),
    );
    const figure = (value: (figures: Figures) => number): Round[] =>
      scrolling.map((round) => ({
        program: value(round.program),
        floor: value(round.floor),
      }));
    const ratios = [
      report(
        {
          title: 'opening, until its end is painted',
          program: 'view',
          floor: 'static copy',
          unit: 'ms',
          allowed: openAllowed,
        },
        opening,
      ),
      report(
        {
          title: 'scrolling, main-thread time',
          program: 'view',
          floor: 'static copy',
          unit: 'ms',
          allowed: scrollAllowed,
        },
        figure((f) => f.busy),
      ),
      report(
        {
          title: 'scrolling, 95th-percentile frame',
          program: 'view',
          floor: 'static copy',
          unit: 'ms',
          allowed: scrollFrameAllowed,
        },
        figure((f) => f.p95Frame),
      ),
    ];
    expect(ratios[0]).toBeLessThanOrEqual(openAllowed);
    expect(ratios[1]).toBeLessThanOrEqual(scrollAllowed);
    expect(ratios[2]).toBeLessThanOrEqual(scrollFrameAllowed);
  } finally {
    await session?.stop();
    await gateway.stop();
  }
});
