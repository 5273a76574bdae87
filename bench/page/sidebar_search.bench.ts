// A search keystroke in the sidebar with 1,000 matches, from the key to the painted list, beside
// the floor: the same 1,000 rows written at once, as static markup, into a list beside it. The page runs in Chromium over
// the fake backend, which answers the search at once. Runs alternate between the keystroke and
// the floor, so that both see the same load of a shared machine; the figure is the median of the
// runs' ratios. Target: within 1.5x of the floor.
import { expect, it } from 'vitest';
import { pageRig } from '../../ui/tests/page/support/app';

const rig = pageRig();
const runs = 9;
const allowed = 1.5;
const rows = 1000;
const counted = rows.toLocaleString('en');

const conversations = Array.from({ length: 2 * rows }, (_, index) => {
  const at = new Date(Date.UTC(2026, 10, 1) + index * 60_000).toISOString();
  const title = index % 2 === 0 ? `Alpha task ${index}` : `Beta note ${index}`;
  return { id: `c${index}`, title, createdAt: at, updatedAt: at, projectId: null, pinned: false };
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

type Measures = {
  // Whether the list shows `rows` rows and no status, as a user sees it.
  shows(rows: number): boolean;
  // From the next keydown in the search field until two frames after the list, having changed,
  // shows `rows` rows and no status.
  keystroke(rows: number): Promise<number>;
  // From writing the rows shown, as static markup, into a list beside the sidebar's until two
  // frames later.
  floor(): Promise<number>;
};

function installMeasures() {
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const shows = (rows: number) => {
    const list = document.querySelector('.conversation-list');
    if (!list || list.querySelector('.sidebar-status')) return false;
    const items = list.querySelectorAll<HTMLElement>('.conversation-item');
    return items.length === rows && items[0]!.checkVisibility() && items[rows - 1]!.checkVisibility();
  };
  const measures: Measures = {
    shows,
    keystroke: (rows) =>
      new Promise((resolve) => {
        const list = document.querySelector('.conversation-list')!;
        const input = document.querySelector<HTMLInputElement>('#conversation-search input')!;
        let start = 0;
        let changed = false;
        const changes = new MutationObserver(() => (changed = start > 0));
        changes.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
        input.addEventListener('keydown', (event) => (start = event.timeStamp), { once: true });
        const check = () => {
          if (!changed || !shows(rows)) return void requestAnimationFrame(check);
          changes.disconnect();
          void twoFrames().then(() => resolve(performance.now() - start));
        };
        requestAnimationFrame(check);
      }),
    floor: async () => {
      const list = document.querySelector('.conversation-list')!;
      const titles = [...list.querySelectorAll('.conversation-item')].map((item) => item.textContent ?? '');
      const html = `<section class="conversation-group"><ul class="group-rows">${titles
        .map((title) => `<li class="conversation-row"><button class="conversation-item">${title}</button></li>`)
        .join('')}</ul></section>`;
      const host = document.createElement('div');
      host.className = 'conversation-list';
      list.after(host);
      const start = performance.now();
      host.innerHTML = html;
      await twoFrames();
      const spent = performance.now() - start;
      host.remove();
      return spent;
    },
  };
  (window as unknown as { __measures: Measures }).__measures = measures;
}

it('a search keystroke with 1,000 matches paints within 1.5x of the static list', async () => {
  const app = await rig.desktop({ workspace: { conversations } });
  const { page } = app;
  await page.getByRole('button', { name: 'Search conversations' }).click();
  const field = page.getByRole('searchbox', { name: 'Search conversations' });
  await page.evaluate(installMeasures);

  const keystrokes: number[] = [];
  const floors: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    await field.fill('Alpha');
    await page.waitForFunction((rows) => (window as unknown as { __measures: Measures }).__measures.shows(rows), rows);
    // From "Alpha" to "Alpha ": a new search, its status, and the same 1,000 matches again.
    const measured = page.evaluate((rows) => (window as unknown as { __measures: Measures }).__measures.keystroke(rows), rows);
    await field.press('Space');
    keystrokes.push(await measured);
    floors.push(await page.evaluate(() => (window as unknown as { __measures: Measures }).__measures.floor()));
  }

  const ratios = keystrokes.map((keystroke, run) => keystroke / floors[run]!);
  const ms = (value: number) => value.toFixed(1).padStart(10);
  console.log(
    [
      `sidebar search, ${counted} matches   keystroke (ms)  floor (ms)   ratio`,
      ...ratios.map((ratio, run) => `  run ${String(run + 1).padEnd(24)}${ms(keystrokes[run]!)}  ${ms(floors[run]!)}  ${ratio.toFixed(2).padStart(5)}x`),
      `  median${' '.repeat(23)}${ms(median(keystrokes))}  ${ms(median(floors))}  ${median(ratios).toFixed(2).padStart(5)}x   (median of the runs' ratios; allowed ${allowed}x)`,
      `  floor: ${counted} static rows written into a list at once`,
    ].join('\n'),
  );
  expect(median(ratios)).toBeLessThanOrEqual(allowed);
});
