// A search keystroke in the sidebar with 1,000 matches, from the key to the painted list, beside
// the floor: the same 1,000 rows written into the same list at once. The page runs in Chromium over
// the fake backend, which answers the search at once. Target: within 2x of the floor.
import { expect, it } from 'vitest';
import { pageRig } from '../../ui/tests/page/support/app';

const rig = pageRig();
const runs = 7;
const allowed = 2;

const conversations = Array.from({ length: 2000 }, (_, index) => {
  const at = new Date(Date.UTC(2026, 10, 1) + index * 60_000).toISOString();
  const title = index % 2 === 0 ? `Alpha task ${index}` : `Beta note ${index}`;
  return { id: `c${index}`, title, createdAt: at, updatedAt: at, projectId: null, pinned: false };
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

it('a search keystroke with 1,000 matches paints within 2x of the static list', async () => {
  const app = await rig.desktop({ workspace: { conversations } });
  const { page } = app;
  await page.getByRole('button', { name: 'Search conversations' }).click();
  const field = page.getByRole('searchbox', { name: 'Search conversations' });

  // In the page: time from the key to two frames after the list holds `rows` rows.
  await page.evaluate(() => {
    const w = window as unknown as { __measure: (rows: number) => Promise<number> };
    w.__measure = (rows) =>
      new Promise((resolve) => {
        let start = 0;
        const input = document.querySelector<HTMLInputElement>('#conversation-search input')!;
        input.addEventListener('keydown', (event) => (start = event.timeStamp), { once: true });
        const check = () => {
          if (start > 0 && document.querySelectorAll('.conversation-list .conversation-item').length === rows)
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
  });

  const keystroke: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    await field.fill('Alph');
    await page.waitForFunction(() => document.querySelectorAll('.conversation-list .conversation-item').length === 1000);
    await field.fill('Alpha t');
    await page.waitForFunction(() => document.querySelectorAll('.conversation-list .conversation-item').length === 1000);
    await field.fill('Alpha ');
    await page.waitForFunction(() => document.querySelectorAll('.conversation-list .conversation-item').length === 1000);
    // From "Alpha " to "Alpha t": 1,000 matches, a new answer, the whole group drawn again.
    await field.fill('Alpha');
    await page.waitForFunction(() => document.querySelectorAll('.conversation-list .conversation-item').length === 1000);
    const measured = page.evaluate(() => (window as unknown as { __measure: (rows: number) => Promise<number> }).__measure(1000));
    await field.press('Space');
    keystroke.push(await measured);
  }

  // The floor: the same rows, as static markup, into the same list.
  const floor: number[] = [];
  for (let run = 0; run < runs; run += 1)
    floor.push(
      await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const list = document.querySelector('.conversation-list')!;
            const titles = [...list.querySelectorAll('.conversation-item')].map((item) => item.textContent ?? '');
            const html = `<section class="conversation-group"><ul class="group-rows">${titles
              .map((title) => `<li class="conversation-row"><button class="conversation-item">${title}</button></li>`)
              .join('')}</ul></section>`;
            const host = document.createElement('div');
            list.after(host);
            host.className = 'conversation-list';
            const start = performance.now();
            host.innerHTML = html;
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                const spent = performance.now() - start;
                host.remove();
                resolve(spent);
              }),
            );
          }),
      ),
    );

  const shown = median(keystroke);
  const base = median(floor);
  console.log(
    [
      `median of ${runs}                 paint (ms)`,
      `search keystroke, 1,000 rows  ${shown.toFixed(1).padStart(10)}`,
      `floor: static 1,000 rows      ${base.toFixed(1).padStart(10)}`,
      `ratio                         ${(shown / base).toFixed(2).padStart(9)}x   (allowed ${allowed}x)`,
    ].join('\n'),
  );
  expect(shown / base).toBeLessThanOrEqual(allowed);
});
